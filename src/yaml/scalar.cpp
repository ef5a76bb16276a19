#include "yaml/scalar.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "write/number_format.hpp"

namespace ombrix::yaml {
namespace {

// The letters reach 35, and 99 lies above the radixes used here, so a single `digit >= radix` test
// in the callers rejects both a non-digit and a digit too large for the radix.
int digit_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return 99;
}

// Non-empty digits of `radix`, no sign, no separators; nullopt on overflow.
template <class U>
std::optional<U> parse_digits(std::string_view text, int radix) {
    if (text.empty()) {
        return std::nullopt;
    }
    U value = 0;
    const U max = std::numeric_limits<U>::max();
    for (char c : text) {
        const int digit = digit_value(c);
        if (digit >= radix) {
            return std::nullopt;
        }
        // Tested before the multiplication, since unsigned arithmetic would wrap silently. For 64
        // bits and radix 10, a value of 1844674407370955161 may still take the digit 5, which
        // gives exactly the maximum, but not the digit 6.
        if (value > (max - static_cast<U>(digit)) / static_cast<U>(radix)) {
            return std::nullopt;
        }
        value = value * static_cast<U>(radix) + static_cast<U>(digit);
    }
    return value;
}

bool starts_with_sign(std::string_view text) {
    return !text.empty() && (text[0] == '+' || text[0] == '-');
}

struct RadixPrefix {
    std::string_view prefix;
    int radix;
};
// Matched as written, in lowercase only: "0X1F" matches no prefix and then fails as decimal, so it
// has no integer form.
constexpr RadixPrefix radix_prefixes[] = {{"0x", 16}, {"0o", 8}, {"0b", 2}};

// Non-empty, and every character a digit of `radix`.
bool all_digits(std::string_view text, int radix) {
    if (text.empty())
        return false;
    for (char c : text) {
        if (digit_value(c) >= radix)
            return false;
    }
    return true;
}

// The parts of a text of integer form, whatever its size.
struct IntegerForm {
    bool negative = false;
    int radix = 10;
    // A view into the caller's text, without sign or prefix, so it is valid only as long as that
    // text.
    std::string_view digits;
};

// An optional sign, then "0x", "0o" or "0b" with digits of that radix, or
// decimal digits that do not start with a zero (a lone "0" aside).
std::optional<IntegerForm> integer_form(std::string_view text) {
    IntegerForm form;
    if (starts_with_sign(text)) {
        form.negative = text[0] == '-';
        text.remove_prefix(1);
    }
    // "-0x1F" gives negative, radix 16 and digits "1F". A prefix with no digits or wrong ones,
    // such as "0x" or "0b2", falls through to the decimal test, where its letter rejects it.
    for (const auto& [prefix, radix] : radix_prefixes) {
        if (text.starts_with(prefix) && all_digits(text.substr(prefix.size()), radix)) {
            form.radix = radix;
            form.digits = text.substr(prefix.size());
            return form;
        }
    }
    // "0" and "-0" pass and "007" does not. Leading zeros after a radix prefix are accepted, as in
    // "0x00ff".
    if (!all_digits(text, 10) || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    form.digits = text;
    return form;
}

// A non-negative integer of integer form; nullopt when it does not fit `U`.
template <class U>
std::optional<U> parse_unsigned_as(std::string_view text) {
    // The form's digits are already checked against its radix, so from here parse_digits can fail
    // only by overflow.
    const auto form = integer_form(text);
    // The written sign decides, not the value: "-0" is refused here and taken by the negative
    // path, which yields 0.
    if (!form || form->negative) {
        return std::nullopt;
    }
    return parse_digits<U>(form->digits, form->radix);
}

// The magnitude of a negative integer of integer form, as the unsigned type.
template <class U>
std::optional<U> parse_negative_magnitude(std::string_view text) {
    const auto form = integer_form(text);
    if (!form || !form->negative) {
        return std::nullopt;
    }
    return parse_digits<U>(form->digits, form->radix);
}

template <class S, class U>
std::optional<S> negate(std::optional<U> magnitude) {
    // The magnitude of the lowest value of `S`, one more than its maximum. It has no positive
    // counterpart in `S`, so it is returned directly instead of being cast and negated: for 64
    // bits, 9223372036854775808 gives the minimum and 9223372036854775809 gives nullopt.
    const U limit = static_cast<U>(std::numeric_limits<S>::max()) + 1;
    if (!magnitude || *magnitude > limit) {
        return std::nullopt;
    }
    return *magnitude == limit ? std::numeric_limits<S>::min() : -static_cast<S>(*magnitude);
}

// The decimal float grammar: sign, digits with an optional fraction (or a
// fraction alone), optional exponent. No "inf", "nan", hex or separators.
bool is_decimal_float(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t int_digits = 0, frac_digits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        ++i, ++int_digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++frac_digits;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, while ".", "+" and "e5"
    // do not.
    if (int_digits + frac_digits == 0)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            ++i;
        std::size_t exp_digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i, ++exp_digits;
        if (exp_digits == 0)
            return false;
    }
    return i == text.size();
}

// The value of an exponent's text (optional sign, decimal digits), held
// within +-2^61: that far out every mantissa that fits in memory gives
// infinity or zero, and adding its digit count to the exponent cannot
// overflow.
long long saturated_exponent(std::string_view text) {
    constexpr long long bound = 1LL << 61;
    const bool negative = !text.empty() && text[0] == '-';
    // std::from_chars accepts no leading plus, so the sign is dropped here and a minus is applied
    // at the end.
    if (starts_with_sign(text))
        text.remove_prefix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // When out of range, from_chars leaves `value` untouched at 0, so the bound has to be put in
    // by hand.
    value = error == std::errc::result_out_of_range ? bound : std::min(value, bound);
    return negative ? -value : value;
}

// The decimal exponent of the first significant digit, to tell overflow
// from underflow when a text lies outside the double range.
long long decimal_magnitude(std::string_view text) {
    const std::size_t e = text.find_first_of("eE");
    const std::string_view mantissa = text.substr(0, e);
    const long long exponent =
        e == std::string_view::npos ? 0 : saturated_exponent(text.substr(e + 1));
    const std::size_t point = mantissa.find('.');
    const std::string_view integer = mantissa.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view{} : mantissa.substr(point + 1);
    const std::size_t first = integer.find_first_not_of('0');
    if (first != std::string_view::npos) {
        // Leading zeros do not count: "00123e400" has three significant integer digits and gives 3
        // - 1 + 400 = 402.
        return static_cast<long long>(integer.size() - first) - 1 + exponent;
    }
    const std::size_t fraction_first = fraction.find_first_not_of('0');
    if (fraction_first == std::string_view::npos) {
        // Far below zero whatever the exponent says, so "0e999" can never look like an overflow.
        return std::numeric_limits<long long>::min() / 2;  // zero
    }
    // "0.001e-5" has two zeros before its first significant digit and gives -2 - 1 - 5 = -8.
    return -static_cast<long long>(fraction_first) - 1 + exponent;
}

}  // namespace

bool is_null_text(std::string_view text) {
    return text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL";
}

// Only these spellings count; "yes", "on" or "tRUE" remain text.
std::optional<bool> parse_bool(std::string_view text) {
    if (text == "true" || text == "True" || text == "TRUE")
        return true;
    if (text == "false" || text == "False" || text == "FALSE")
        return false;
    return std::nullopt;
}

bool is_integer_form(std::string_view text) {
    return integer_form(text).has_value();
}

// integer_form already refuses such texts, but parse_float would read "007" as 7, so
// type_plain_scalar asks here first. A sign is skipped, so "-007" counts too; "0", "0.5" and
// "0x10" do not.
bool digits_but_not_number(std::string_view text) {
    if (starts_with_sign(text)) {
        text.remove_prefix(1);
    }
    if (text.size() <= 1 || text[0] != '0') {
        return false;
    }
    for (char c : text.substr(1)) {
        if (c < '0' || c > '9')
            return false;
    }
    return true;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
    return parse_unsigned_as<std::uint64_t>(text);
}

std::optional<unsigned __int128> parse_unsigned128(std::string_view text) {
    return parse_unsigned_as<unsigned __int128>(text);
}

std::optional<std::int64_t> parse_negative(std::string_view text) {
    return negate<std::int64_t>(parse_negative_magnitude<std::uint64_t>(text));
}

std::optional<__int128> parse_negative128(std::string_view text) {
    return negate<__int128>(parse_negative_magnitude<unsigned __int128>(text));
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // Values above the signed maximum fall through to parse_negative, which refuses them for lack
    // of a minus sign.
    if (auto value = parse_unsigned(text); value && *value <= max) {
        return static_cast<std::int64_t>(*value);
    }
    return parse_negative(text);
}

std::optional<double> parse_float(std::string_view text) {
    std::string_view unpositive = text;
    if (!unpositive.empty() && unpositive[0] == '+') {
        unpositive.remove_prefix(1);
        // Without this test "+-1" would lose its plus and then pass as "-1".
        if (starts_with_sign(unpositive))
            return std::nullopt;
    }
    if (unpositive == ".inf" || unpositive == ".Inf" || unpositive == ".INF") {
        return std::numeric_limits<double>::infinity();
    }
    if (text == "-.inf" || text == "-.Inf" || text == "-.INF") {
        return -std::numeric_limits<double>::infinity();
    }
    // Compared with the whole text, so unlike infinity, NaN takes no sign: "+.nan" is not a float.
    if (text == ".nan" || text == ".NaN" || text == ".NAN") {
        return std::numeric_limits<double>::quiet_NaN();
    }
    // Keeps out "inf" and "nan", which from_chars would accept, and guarantees that the text is
    // not empty when its first character is read below.
    if (!is_decimal_float(unpositive)) {
        return std::nullopt;
    }
    const bool negative = unpositive[0] == '-';
    // The sign is taken off because decimal_magnitude would count it as a significant digit.
    // Negating at the end also keeps the sign of "-0.0".
    std::string_view digits = negative ? unpositive.substr(1) : unpositive;
    double value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range) {
        // from_chars reports overflow and underflow with the same error. "1e400" has magnitude 400
        // and is refused, so it is typed as text; "1e-400" has -400 and becomes zero.
        if (decimal_magnitude(digits) > 0) {
            return std::nullopt;  // overflows to infinity: not a number
        }
        value = 0;  // underflows to zero
    } else if (error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

// The order matters. The 128-bit readings also accept small values, so they come after the 64-bit
// ones, and the float reading comes last because it accepts decimal integers. A decimal integer
// too large for 128 bits therefore becomes a float, while a hexadecimal one of that size stays a
// string.
TypedScalar type_plain_scalar(std::string_view text) {
    TypedScalar typed;
    using Kind = TypedScalar::Kind;
    if (is_null_text(text)) {
        typed.kind = Kind::Null;
    } else if (auto boolean = parse_bool(text)) {
        typed.kind = Kind::Bool;
        typed.boolean = *boolean;
    } else if (auto value = parse_unsigned(text)) {
        typed.kind = Kind::Unsigned;
        typed.unsigned_value = *value;
    } else if (auto negative = parse_negative(text)) {
        typed.kind = Kind::Negative;
        typed.negative_value = *negative;
    } else if (auto wide = parse_unsigned128(text)) {
        typed.kind = Kind::Unsigned128;
        typed.unsigned128 = *wide;
    } else if (auto wide_negative = parse_negative128(text)) {
        typed.kind = Kind::Negative128;
        typed.negative128 = *wide_negative;
    } else if (auto floating = digits_but_not_number(text) ? std::nullopt : parse_float(text)) {
        typed.kind = Kind::Float;
        typed.floating = *floating;
    }
    return typed;
}

// The decimal digits of `magnitude`, with a minus sign before them when
// `negative`, written backwards up to `end`; gives where they start. The
// sign goes into the same buffer: GCC 12 warns, wrongly, of an overlapping
// copy when a "-" is put before the string.
static char* int128_digits(unsigned __int128 magnitude, bool negative, char* end) {
    char* cursor = end;
    do {
        *--cursor = static_cast<char>('0' + static_cast<int>(magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative)
        *--cursor = '-';
    return cursor;
}

std::string int128_text(unsigned __int128 value) {
    char buffer[48];
    char* end = buffer + sizeof buffer;
    return std::string(int128_digits(value, false, end), end);
}

std::string int128_text(__int128 value) {
    char buffer[48];
    char* end = buffer + sizeof buffer;
    const bool negative = value < 0;
    const auto magnitude = negative ? static_cast<unsigned __int128>(-(value + 1)) + 1
                                    : static_cast<unsigned __int128>(value);
    return std::string(int128_digits(magnitude, negative, end), end);
}

std::string float_for_message(double value) {
    std::string text;
    write::append_float_plain(text, value);
    return text;
}

namespace {

// A character that would break a message's line: its code point and its
// length in bytes; a length of 0 for any other character.
struct ControlCharacter {
    unsigned code = 0;
    // This, not `code`, tells whether there was a match: a NUL has code 0 and length 1.
    std::size_t length = 0;
};

// C0 controls and DEL are single bytes, C1 controls C2 80 to C2 9F, and the
// line and paragraph separators U+2028 and U+2029 E2 80 A8 and E2 80 A9.
ControlCharacter control_at(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) -> unsigned {
        // Past the end this gives 0, which fits no following byte, so a sequence cut short is not
        // matched. `at` itself must lie inside the text, or the 0 would pass for a NUL. The cast
        // keeps bytes from 0x80 up from turning negative where char is signed.
        return at + k < text.size() ? static_cast<unsigned char>(text[at + k]) : 0;
    };
    const unsigned lead = byte(0);
    if (lead < 0x20 || lead == 0x7F)
        return {lead, 1};
    // With lead byte C2 the second byte equals the code point: C2 85 is U+0085.
    if (lead == 0xC2 && byte(1) >= 0x80 && byte(1) <= 0x9F)
        return {byte(1), 2};
    // For A8 this is 0x2000 + 0xA8 - 0x80 = 0x2028.
    if (lead == 0xE2 && byte(1) == 0x80 && (byte(2) == 0xA8 || byte(2) == 0xA9))
        return {0x2000 + byte(2) - 0x80, 3};
    return {};
}

void append_escape(std::string& out, unsigned code) {
    switch (code) {
        case '\n':
            out += "\\n";
            return;
        case '\r':
            out += "\\r";
            return;
        case '\t':
            out += "\\t";
            return;
        case '\0':
            out += "\\0";
            return;
        default:
            break;
    }
    char digits[8];
    const auto written = std::to_chars(digits, digits + sizeof digits, code, 16);
    out += "\\u{";
    // to_chars writes no terminating zero, so the end comes from its result. The longest code
    // passed here, 2028, needs four digits.
    out.append(digits, written.ptr);
    out += '}';
}

// Appends the character at `text[at]`, escaped when it is a control
// character; returns its length in bytes.
std::size_t append_escaping_controls(std::string& out, std::string_view text, std::size_t at) {
    const ControlCharacter control = control_at(text, at);
    if (control.length == 0) {
        // Copies a single byte, so other multi-byte characters pass through unchanged over several
        // calls.
        out += text[at];
        return 1;
    }
    append_escape(out, control.code);
    return control.length;
}

}  // namespace

std::string quoted_for_message(std::string_view text) {
    std::string out = "\"";
    // No step in the loop header: each branch advances `i` itself, by up to three bytes for an
    // escaped separator.
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == '"' || text[i] == '\\') {
            out += '\\';
            out += text[i++];
        } else {
            i += append_escaping_controls(out, text, i);
        }
    }
    out += '"';
    return out;
}

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        i += append_escaping_controls(out, text, i);
    }
    return out;
}

std::string describe_scalar(std::string_view text, bool plain) {
    // A quoted "5" is the string "5", not an integer, so its text is not typed at all.
    if (!plain) {
        return "string " + quoted_for_message(text);
    }
    const TypedScalar typed = type_plain_scalar(text);
    using Kind = TypedScalar::Kind;
    switch (typed.kind) {
        case Kind::Null:
            return "unit value";
        case Kind::Bool:
            return typed.boolean ? "boolean `true`" : "boolean `false`";
        case Kind::Unsigned:
            return "integer `" + std::to_string(typed.unsigned_value) + "`";
        case Kind::Negative:
            return "integer `" + std::to_string(typed.negative_value) + "`";
        case Kind::Unsigned128:
            return "integer `" + int128_text(typed.unsigned128) + "` as u128";
        case Kind::Negative128:
            return "integer `" + int128_text(typed.negative128) + "` as i128";
        case Kind::Float:
            return "floating point `" + float_for_message(typed.floating) + "`";
        case Kind::String:
            break;
    }
    return "string " + quoted_for_message(text);
}

}  // namespace ombrix::yaml
