#include "frame/file_values.h"

#include <string>

#include "frame/sink.h"

namespace ryn::frame {

void report_bad_value(const cali_info_arg &arg, std::u16string_view key, std::u16string_view value,
                      std::u16string_view why) {
    if (why.empty())
        report(arg, u"[Error] Bad value of %s: %s.\n", std::u16string(key).c_str(),
               std::u16string(value).c_str());
    else
        report(arg, u"[Error] Bad value of %s: %s (%s).\n", std::u16string(key).c_str(),
               std::u16string(value).c_str(), std::u16string(why).c_str());
}

void report_bad_number(const cali_info_arg &arg, std::u16string_view key, std::u16string_view value,
                       std::u16string_view token, text::IntegerField field) {
    const std::optional<std::u16string> readings = text::leading_zero_readings(token, field);
    report_bad_value(arg, key, value, readings ? u"a leading zero: " + *readings : std::u16string());
}

bool value_fits(const cali_info_arg &arg, std::u16string_view key, std::u16string_view value,
                size_t capacity) {
    if (value.size() <= capacity) return true;
    report(arg, u"[Error] The value of %s is longer than %u characters.\n",
           std::u16string(key).c_str(), static_cast<unsigned>(capacity));
    return false;
}

std::optional<bool> switch_word(std::u16string_view value, std::u16string_view &rest) {
    const size_t comma = value.find(u',');
    if (comma == std::u16string_view::npos) return std::nullopt;
    std::u16string_view word = value.substr(0, comma);
    while (!word.empty() && (word.front() == u' ' || word.front() == u'\t')) word.remove_prefix(1);
    while (!word.empty() && (word.back() == u' ' || word.back() == u'\t')) word.remove_suffix(1);
    std::u16string lower(word);
    for (char16_t &c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + (u'a' - u'A'));
    rest = value.substr(comma + 1);
    if (lower == u"enable") return true;
    if (lower == u"disable") return false;
    return std::nullopt;
}

bool read_numbers(const cali_info_arg &arg, std::u16string_view key, std::u16string_view value,
                  std::initializer_list<NumberToken> tokens, uint32_t *out) {
    for (const NumberToken &t : tokens) {
        const auto number = text::integer_field(t.text, t.field);
        if (!number) {
            report_bad_number(arg, key, value, t.text, t.field);
            return false;
        }
        *out++ = *number;
    }
    return true;
}

bool read_floats(const cali_info_arg &arg, std::u16string_view key, std::u16string_view value,
                 std::initializer_list<std::u16string_view> tokens, float *out) {
    for (const std::u16string_view t : tokens) {
        const auto number = text::float_field(t);
        if (!number) {
            report_bad_value(arg, key, value);
            return false;
        }
        *out++ = *number;
    }
    return true;
}

}  // namespace ryn::frame
