// Number texts: shortest round-trip float digits in the layouts the output
// and the messages use, and integers in decimal.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace ombrix::write {

// The shortest decimal digits that read back as `value` (finite, non-zero
// magnitude): value = 0.digits * 10^point, sign aside.
struct ShortestDecimal {
    char digits[24];
    int length = 0;
    int point = 0;  // where the decimal point goes, counted from the first digit
    bool negative = false;
};
ShortestDecimal shortest_decimal(double value);

// Plain notation with no exponent and ".0" added to whole numbers ("inf",
// "-inf" and "NaN" for the others): how "invalid type" messages show floats.
void append_float_plain(std::string& out, double value);

template <class Text>
void append_integer(Text& out, std::int64_t value) {
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    out.append(buffer, end);
}

template <class Text>
void append_unsigned(Text& out, std::uint64_t value) {
    char buffer[24];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    (void)error;
    out.append(buffer, end);
}

// The digits of `d` in plain notation, with at least one digit after the
// point ("0.00015", "1234.5", "1e3" as "1000.0").
template <class Text>
void append_plain_digits(Text& out, const ShortestDecimal& d) {
    const std::string_view digits(d.digits, d.length);
    if (d.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-d.point), '0');
        out += digits;
    } else if (d.point >= d.length) {
        out += digits;
        out.append(static_cast<std::size_t>(d.point - d.length), '0');
        out += ".0";
    } else {
        out += digits.substr(0, d.point);
        out += '.';
        out += digits.substr(d.point);
    }
}

// JSON and text form of a finite float: plain notation with at least one
// digit after the point for 1e-5 <= |x| < 1e16, otherwise "1e16", "1.5e-7".
template <class Text>
void append_float(Text& out, double value) {
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    const ShortestDecimal d = shortest_decimal(value);
    if (d.negative) {
        out += '-';
    }
    if (d.point > -5 && d.point <= 16) {
        append_plain_digits(out, d);
        return;
    }
    out += d.digits[0];
    if (d.length > 1) {
        out += '.';
        out.append(d.digits + 1, static_cast<std::size_t>(d.length - 1));
    }
    out += 'e';
    append_integer(out, d.point - 1);
}

}  // namespace ombrix::write
