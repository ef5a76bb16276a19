#include "write/number_format.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace ombrix::write {

ShortestDecimal shortest_decimal(double value) {
    ShortestDecimal decimal;
    decimal.negative = std::signbit(value);
    // to_chars without a precision gives the shortest round-trip digits;
    // the scientific layout makes them easy to pick apart: d.ddde[+-]xx
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific);
    (void)error;  // the buffer is large enough for any double
    const char* cursor = buffer;
    while (cursor < end && *cursor != 'e') {
        if (*cursor != '.') {
            decimal.digits[decimal.length++] = *cursor;
        }
        ++cursor;
    }
    int exponent = 0;
    std::from_chars(cursor + 1 + (cursor[1] == '+'), end, exponent);
    decimal.point = exponent + 1;
    return decimal;
}

void append_float_plain(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (value == 0) {
        out += std::signbit(value) ? "-0.0" : "0.0";
        return;
    }
    const ShortestDecimal d = shortest_decimal(value);
    if (d.negative) {
        out += '-';
    }
    append_plain_digits(out, d);
}

}  // namespace ombrix::write
