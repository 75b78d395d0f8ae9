/*
 * Integer arithmetic is done in int and narrowed only once the result is known to fit. Text is
 * read digit by digit, and its fraction decides the rounding without floating point. Sums and
 * products out of range throw Overflow, while text out of range ends in ConversionFailure, just as
 * malformed text does.
 */
#include "common/int16.h"

#include <cmath>
#include <limits>
#include <string>

#include "common/failures.h"

namespace rvz {
namespace {

Int16 checked(int value) {
  if (value < std::numeric_limits<Int16>::min() || value > std::numeric_limits<Int16>::max()) {
    throw Overflow();
  }
  return static_cast<Int16>(value);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void notANumber(std::string_view text) {
  throw ConversionFailure("Type mismatch: \"" + std::string(text) +
                          "\" is not a whole number from -32768 to 32767");
}

}  // namespace

Int16 add16(Int16 a, Int16 b) { return checked(int{a} + int{b}); }
Int16 sub16(Int16 a, Int16 b) { return checked(int{a} - int{b}); }
// Even -32768 * -32768 = 1073741824 fits a 32-bit int, so the check sees the true product.
Int16 mul16(Int16 a, Int16 b) { return checked(int{a} * int{b}); }

// nearbyint follows the current rounding mode; the default one takes 2.5 to 2 and 3.5 to 4.
double roundHalfEven(double value) { return std::nearbyint(value); }

Int16 toInt16(std::string_view text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && isBlank(text[begin])) ++begin;
  while (end > begin && isBlank(text[end - 1])) --end;
  const std::string_view number = text.substr(begin, end - begin);

  // Parsed by hand: strtod would also take hex, exponents, "inf" and the
  // locale's separator, none of which belong to the accepted forms.
  std::size_t i = 0;
  bool negative = false;
  if (i < number.size() && (number[i] == '+' || number[i] == '-')) {
    negative = number[i] == '-';
    ++i;
  }
  std::string digits;
  bool sawDigit = false;
  while (i < number.size() && isDigit(number[i])) {
    digits += number[i++];
    sawDigit = true;
  }
  std::string fraction;
  if (i < number.size() && number[i] == '.') {
    ++i;
    while (i < number.size() && isDigit(number[i])) {
      fraction += number[i++];
      sawDigit = true;
    }
  }
  // "5." and ".5" pass, but a lone "." or sign does not.
  if (!sawDigit || i != number.size()) notANumber(text);

  // Whole part and fraction are kept exact as text so that a long run of
  // digits cannot round a 32767.5 into range.
  while (digits.size() > 1 && digits.front() == '0') digits.erase(0, 1);
  // Six digits at most keep stol within the range of long.
  if (digits.size() > 6) notANumber(text);
  long whole = digits.empty() ? 0 : std::stol(digits);
  const std::size_t lastNonZero = fraction.find_last_not_of('0');
  // With trailing zeros gone, "50" and "5" are the same exact half.
  fraction = lastNonZero == std::string::npos ? "" : fraction.substr(0, lastNonZero + 1);
  if (!fraction.empty()) {
    const bool overHalf = fraction[0] > '5' || (fraction[0] == '5' && fraction.size() > 1);
    const bool exactHalf = fraction == "5";
    // Rounds the magnitude before the sign is applied: -32768.5 stays at the even 32768 and is
    // accepted, 32767.5 becomes 32768 and is refused.
    if (overHalf || (exactHalf && whole % 2 == 1)) ++whole;
  }
  const long value = negative ? -whole : whole;
  if (value < std::numeric_limits<Int16>::min() || value > std::numeric_limits<Int16>::max()) {
    notANumber(text);
  }
  return static_cast<Int16>(value);
}

}  // namespace rvz
