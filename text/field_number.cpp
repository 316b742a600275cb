#include "text/field_number.h"

#include <bit>
#include <cmath>
#include <limits>

#include "text/checked_format.h"
#include "text/number_parse.h"

namespace ryn::text {
namespace {

// The text without the blanks around it.
std::u16string_view trimmed(std::u16string_view s) {
    const size_t first = detail::skip_space(s, 0);
    size_t last = s.size();
    while (last > first && detail::is_space(s[last - 1])) --last;
    return s.substr(first, last - first);
}

bool is_digit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The NaN form with bits: "nan(0x<hex>)" after an optional sign.
struct NanBits {
    bool form = false;  // the text has the form
    std::optional<uint32_t> bits;  // its bits, when they are a NaN's and its sign agrees
};

NanBits nan_bits(std::u16string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == u'+' || s[0] == u'-')) {
        negative = s[0] == u'-';
        s.remove_prefix(1);
    }
    constexpr std::u16string_view kOpen = u"nan(0x";
    if (s.size() < kOpen.size() + 1 || s.substr(0, kOpen.size()) != kOpen || s.back() != u')')
        return {};
    const std::u16string_view digits = s.substr(kOpen.size(), s.size() - kOpen.size() - 1);
    if (digits.empty() || digits.size() > 8) return {true, std::nullopt};
    uint32_t bits = 0;
    for (const char16_t c : digits) {
        const int d = c >= u'0' && c <= u'9'   ? c - u'0'
                      : c >= u'a' && c <= u'f' ? c - u'a' + 10
                      : c >= u'A' && c <= u'F' ? c - u'A' + 10
                                               : -1;
        if (d < 0) return {true, std::nullopt};
        bits = bits << 4 | static_cast<uint32_t>(d);
    }
    if (!std::isnan(std::bit_cast<float>(bits)) || negative != (bits >> 31 != 0))
        return {true, std::nullopt};
    return {true, bits};
}

// Whether s (after an optional sign) is "0" followed by a decimal digit.
bool has_leading_zero(std::u16string_view s) {
    const size_t i = !s.empty() && (s[0] == u'+' || s[0] == u'-') ? 1 : 0;
    return i + 1 < s.size() && s[i] == u'0' && is_digit(s[i + 1]);
}

constexpr uint32_t kQuietNan = 0x7FC00000;

}  // namespace

std::optional<uint32_t> integer_field(std::u16string_view text, IntegerField field) {
    const std::u16string_view s = trimmed(text);
    if (!field.leading_zero && has_leading_zero(s)) return std::nullopt;
    const detail::integer_text n = detail::read_integer(s, field.base);
    if (n.consumed == 0 || n.consumed != s.size() || n.over32) return std::nullopt;
    const uint64_t max = (uint64_t{1} << field.bits) - 1;
    if (!n.negative) {
        if (n.magnitude > max) return std::nullopt;
        return static_cast<uint32_t>(n.magnitude);
    }
    if (n.magnitude == 0) return 0;  // "-0"
    if (!field.negatives || n.magnitude > (uint64_t{1} << (field.bits - 1))) return std::nullopt;
    return static_cast<uint32_t>((uint64_t{0} - n.magnitude) & max);
}

std::optional<float> float_field(std::u16string_view text) {
    const std::u16string_view s = trimmed(text);
    if (const NanBits nan = nan_bits(s); nan.form) {
        if (!nan.bits) return std::nullopt;
        return std::bit_cast<float>(*nan.bits);
    }
    // Rounded once, straight to float: through a double, a text just above
    // half a float's unit would round to the half and then to even.
    size_t consumed = 0;
    const float value = detail::read_real<float>(s, consumed);
    if (consumed == 0 || consumed != s.size()) return std::nullopt;
    if (std::isnan(value))
        return std::copysign(std::numeric_limits<float>::quiet_NaN(), std::signbit(value) ? -1.0f : 1.0f);
    // Infinity only when the text names it: a number beyond the float range
    // (past the largest float by half its last unit or more) reads as
    // infinity too, and no float holds it.
    const size_t after_sign = !s.empty() && (s[0] == u'+' || s[0] == u'-') ? 1 : 0;
    const bool named = after_sign < s.size() && !is_digit(s[after_sign]) && s[after_sign] != u'.';
    if (std::isinf(value) && !named) return std::nullopt;
    return value;
}

std::optional<std::u16string> leading_zero_readings(std::u16string_view text, IntegerField field) {
    const std::u16string_view s = trimmed(text);
    if (field.leading_zero || !has_leading_zero(s)) return std::nullopt;
    const detail::integer_text decimal = detail::read_integer(s, 10);
    if (decimal.consumed != s.size() || decimal.over32) return std::nullopt;
    const detail::integer_text octal = detail::read_integer(s, 8);
    const char16_t *sign = decimal.negative ? u"-" : u"";
    const auto d = static_cast<unsigned>(decimal.magnitude);
    if (octal.consumed != s.size() || octal.over32)
        return format_checked(u"%s%u in decimal, no octal number", sign, d);
    return format_checked(u"%s%u in decimal, %s%u in octal", sign, d, sign,
                          static_cast<unsigned>(octal.magnitude));
}

std::u16string float_text(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    if (std::isnan(value) && (bits & 0x7FFFFFFF) != kQuietNan)
        return format_checked(u"%snan(0x%08x)", bits >> 31 ? u"-" : u"+", bits);
    return format_checked(u"%+.10e", static_cast<double>(value));
}

}  // namespace ryn::text
