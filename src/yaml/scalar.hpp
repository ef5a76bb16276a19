// How plain scalars are typed: null, boolean, integer (64-bit, or 128-bit
// where that is all that fits), float, otherwise text. Quoted scalars are
// always text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ombrix::yaml {

// The value of a hexadecimal digit, either case; -1 for any other character.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_null_text(std::string_view text);  // "", "~", "null", "Null", "NULL"
std::optional<bool> parse_bool(std::string_view text);
std::optional<std::uint64_t> parse_unsigned(std::string_view text);
std::optional<std::int64_t> parse_signed(std::string_view text);
// Only negative integers; non-negative ones are `parse_unsigned`'s.
std::optional<std::int64_t> parse_negative(std::string_view text);
std::optional<unsigned __int128> parse_unsigned128(std::string_view text);
std::optional<__int128> parse_negative128(std::string_view text);
// A finite float, or one of the YAML forms of infinity and NaN.
std::optional<double> parse_float(std::string_view text);
// A zero followed by more digits ("007"): text, not a number.
bool digits_but_not_number(std::string_view text);
// An integer as written, whatever its size: an optional sign, then decimal
// digits (no leading zero), or "0x", "0o" or "0b" with digits of that radix.
bool is_integer_form(std::string_view text);

struct TypedScalar {
    enum class Kind { Null, Bool, Unsigned, Negative, Unsigned128, Negative128, Float, String };
    Kind kind = Kind::String;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;
    std::int64_t negative_value = 0;
    unsigned __int128 unsigned128 = 0;
    __int128 negative128 = 0;
    double floating = 0;
};

// Types the text of a plain scalar.
TypedScalar type_plain_scalar(std::string_view text);

// The words for what was found, as "invalid type" messages show it:
// "unit value", "boolean `true`", "integer `5`", "floating point `1.5`",
// "string \"x\"".
std::string describe_scalar(std::string_view text, bool plain);

// Text in double quotes with escapes, the way the messages quote strings:
// `\"`, `\\`, and the escapes of `escape_controls`.
std::string quoted_for_message(std::string_view text);

// Text with its control characters (C0, DEL, C1) and the line and paragraph
// separators U+2028 and U+2029 escaped, so that it stays on one line: `\n`,
// `\r`, `\t`, `\0`, the others as `\u{1b}` (lowercase hexadecimal digits,
// no padding). Everything else, backslashes included, is left as it is.
std::string escape_controls(std::string_view text);

// A float as messages show it: shortest digits, plain notation, ".0" added
// to whole numbers; "inf", "-inf", "NaN" when not finite.
std::string float_for_message(double value);

std::string int128_text(unsigned __int128 value);
std::string int128_text(__int128 value);

}  // namespace ombrix::yaml
