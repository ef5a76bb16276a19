// Number texts: shortest round-trip float digits in the layouts the output
// and the messages use, and integers in decimal.
#pragma once

#include <cstdint>
#include <string>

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

// JSON and text form of a finite float: plain notation with at least one
// digit after the point for 1e-5 <= |x| < 1e16, otherwise "1e16", "1.5e-7".
void append_float(std::string& out, double value);

// Plain notation with no exponent and ".0" added to whole numbers ("inf",
// "-inf" and "NaN" for the others): how "invalid type" messages show floats.
void append_float_plain(std::string& out, double value);

void append_integer(std::string& out, std::int64_t value);
void append_unsigned(std::string& out, std::uint64_t value);

}  // namespace ombrix::write
