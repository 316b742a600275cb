#include "devinfo/ini_values.h"

#include <cmath>

#include "frame/file_values.h"
#include "frame/sink.h"
#include "text/checked_format.h"
#include "text/field_number.h"
#include "text/text.h"

namespace ryn::devinfo {
namespace {

// The key's value; missing when absent or empty, bad (reported) when longer
// than a number buffer holds.
ValueRead read_value(const platform::IniFile &ini, std::u16string_view section,
                     std::u16string_view key, const cali_info_arg &arg, std::u16string &out) {
    out = ini.get(section, key);
    if (out.empty()) return ValueRead::missing;
    return frame::value_fits(arg, key, out, number_buffer_size - 1) ? ValueRead::ok : ValueRead::bad;
}

}  // namespace

std::u16string hex_value(uint32_t value) {
    const int digits = value > 0xFFFF ? 8 : value > 0xFF ? 4 : 2;
    return text::format_checked(u"0x%0*x", digits, value);
}

std::u16string float_value(float value) {
    return text::float_text(value);
}

bool write_hex(platform::IniFile &ini, std::u16string_view section, std::u16string_view key,
               uint32_t value) {
    return ini.set(section, key, hex_value(value));
}

void write_float(platform::IniFile &ini, std::u16string_view section, std::u16string_view key,
                 float value) {
    ini.set(section, key, float_value(value));
}

bool writable_text(std::u16string_view key, std::u16string_view value, const cali_info_arg &arg) {
    if (!platform::IniFile::writable_value(value)) {
        frame::report(arg, u"[Error] Cannot write %s: its value holds a line break or NUL.\n",
                      std::u16string(key).c_str());
        return false;
    }
    // A surrogate without its pair has no form in a UTF-8 file: it would
    // come back as U+FFFD.
    for (size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        const bool low = c >= 0xDC00 && c <= 0xDFFF;
        if (high && i + 1 < value.size() && value[i + 1] >= 0xDC00 && value[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (high || low) {
            frame::report(arg, u"[Error] Cannot write %s: its value holds an unpaired surrogate.\n",
                          std::u16string(key).c_str());
            return false;
        }
    }
    return true;
}

ValueRead read_number(const platform::IniFile &ini, std::u16string_view section,
                      std::u16string_view key, text::IntegerField field, const cali_info_arg &arg,
                      uint32_t &out) {
    std::u16string value;
    if (const ValueRead r = read_value(ini, section, key, arg, value); r != ValueRead::ok) return r;
    const auto number = text::integer_field(value, field);
    if (!number) {
        frame::report_bad_number(arg, key, value, value, field);
        return ValueRead::bad;
    }
    out = *number;
    return ValueRead::ok;
}

ValueRead read_i32(const platform::IniFile &ini, std::u16string_view section,
                   std::u16string_view key, const cali_info_arg &arg, uint32_t &out) {
    static constexpr text::IntegerField kI32{
        .bits = 32, .base = 10, .negatives = true, .leading_zero = false};
    std::u16string value;
    if (const ValueRead r = read_value(ini, section, key, arg, value); r != ValueRead::ok) return r;
    if (const auto number = text::integer_field(value, kI32)) {
        out = *number;
        return ValueRead::ok;
    }
    const auto f = text::float_field(value);
    const double d = f ? static_cast<double>(*f) : 0.5;
    if (!(d >= -0x1p31 && d < 0x1p31 && std::trunc(d) == d) ||
        (text::leading_zero_readings(value, kI32))) {
        frame::report_bad_number(arg, key, value, value, kI32);
        return ValueRead::bad;
    }
    out = static_cast<uint32_t>(static_cast<int32_t>(d));
    return ValueRead::ok;
}

ValueRead read_float(const platform::IniFile &ini, std::u16string_view section,
                     std::u16string_view key, const cali_info_arg &arg, float &out) {
    std::u16string value;
    if (const ValueRead r = read_value(ini, section, key, arg, value); r != ValueRead::ok) return r;
    const auto number = text::float_field(value);
    if (!number) {
        frame::report_bad_value(arg, key, value);
        return ValueRead::bad;
    }
    out = *number;
    return ValueRead::ok;
}

}  // namespace ryn::devinfo
