#include "write/number_format.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>

namespace ombrix::write {

namespace {

constexpr double powers_of_ten[] = {1e0, 1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                    1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};

// The shortest digits of `magnitude` (finite, positive) found in doubles
// alone, for the common numbers of a few digits (7.5, 97.0, 0.25): the
// least k for which an integer n next to magnitude * 10^k gives
// n / 10^k == magnitude. With n below 2^53 and 10^k exact, that division
// rounds exactly as reading the text "n e-k" does, so n is the shortest
// that reads back; it is also the nearest, as the integer on the other side
// does not read back. False where this cannot decide: both integers read
// back, or the digits run too long.
bool few_digits(double magnitude, ShortestDecimal& decimal) {
    for (int k = 0; k < static_cast<int>(std::size(powers_of_ten)); ++k) {
        const double scaled = magnitude * powers_of_ten[k];
        if (scaled >= 9007199254740992.0)  // 2^53
            return false;
        const double below = std::floor(scaled);
        const double above = std::ceil(scaled);
        const bool below_reads_back = below != 0 && below / powers_of_ten[k] == magnitude;
        const bool above_reads_back = above != below && above / powers_of_ten[k] == magnitude;
        if (below_reads_back == above_reads_back) {
            if (below_reads_back)
                return false;
            continue;
        }
        char text[24];
        const auto n = static_cast<std::uint64_t>(below_reads_back ? below : above);
        int length = static_cast<int>(std::to_chars(text, text + sizeof text, n).ptr - text);
        decimal.point = length - k;
        while (length > 1 && text[length - 1] == '0')  // only where k is 0
            --length;
        std::copy(text, text + length, decimal.digits);
        decimal.length = length;
        return true;
    }
    return false;
}

}  // namespace

ShortestDecimal shortest_decimal(double value) {
    ShortestDecimal decimal;
    decimal.negative = std::signbit(value);
    if (few_digits(std::fabs(value), decimal))
        return decimal;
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
