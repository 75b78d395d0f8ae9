#pragma once

#include <cstdint>
#include <string_view>

namespace rvz {

// Every counter and setting of the program is a signed 16-bit integer.
using Int16 = std::int16_t;

// Arithmetic that throws Overflow instead of wrapping.
Int16 add16(Int16 a, Int16 b);
Int16 sub16(Int16 a, Int16 b);
Int16 mul16(Int16 a, Int16 b);

// Rounds to the nearest integer, an exact half to the even neighbour.
double roundHalfEven(double value);

// Reads a decimal number (sign, digits, fraction, blanks around) rounded
// half to even; throws ConversionFailure when empty, not a number or out of
// range.
Int16 toInt16(std::string_view text);

}  // namespace rvz
