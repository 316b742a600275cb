// Numbers that a SET takes from the caller's file for a record's fields. The
// number rules are text/field_number's; this is how a path reports a value
// they refuse: one message naming the key and the value as the file gives it,
// after which the path fails without writing the device.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>

#include "ryn_usr.h"
#include "text/field_number.h"

namespace ryn::frame {

// "[Error] Bad value of <key>: <value>.\n", or with why in brackets before
// the full stop: "[Error] Bad value of <key>: <value> (<why>).\n".
void report_bad_value(const cali_info_arg &arg, std::u16string_view key, std::u16string_view value,
                      std::u16string_view why = {});

// The same for a number token refused by its field: a leading zero on a key
// written in decimal is named with both its readings ("a leading zero: 600
// in decimal, 384 in octal").
void report_bad_number(const cali_info_arg &arg, std::u16string_view key, std::u16string_view value,
                       std::u16string_view token, text::IntegerField field);

// A value longer than the reader's buffer (characters less its terminator)
// would be cut: "[Error] The value of <key> is longer than <n> characters.\n"
// and false; true when it fits.
bool value_fits(const cali_info_arg &arg, std::u16string_view key, std::u16string_view value,
                size_t capacity);

// The switch word of a sensor setting ("enable,5", "Disable ,3"): the text
// before the first comma, blanks around it ignored, "enable" or "disable" in
// any case. Nothing for any other word or a value without a comma; rest is
// the text after the comma.
std::optional<bool> switch_word(std::u16string_view value, std::u16string_view &rest);

// One number of a value made of several ("enable,1,2,3,4"): the token the
// value's scan gave and the field it goes to.
struct NumberToken {
    std::u16string_view text;
    text::IntegerField field;
};
// Reads each token by its field's rule into out (one per token); false, after
// reporting the whole value under key, when one is refused.
bool read_numbers(const cali_info_arg &arg, std::u16string_view key, std::u16string_view value,
                  std::initializer_list<NumberToken> tokens, uint32_t *out);
// The same for 32-bit float tokens (text::float_field).
bool read_floats(const cali_info_arg &arg, std::u16string_view key, std::u16string_view value,
                 std::initializer_list<std::u16string_view> tokens, float *out);

}  // namespace ryn::frame
