/*
 * Pins down how text becomes a 16-bit number, when 16-bit arithmetic overflows and how halves are
 * rounded. Two tables drive the conversion and arithmetic tests; each row holds its input and an
 * optional result, and an empty result means the call must throw. Most rows sit at a boundary, so
 * a change in rounding or range checks shows up there first.
 */
#include "common/int16.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "common/failures.h"

namespace rvz {
namespace {

struct ConversionCase {
  std::string text;
  std::optional<int> value;  // nullopt: a conversion failure
};

class ToInt16 : public testing::TestWithParam<ConversionCase> {};

TEST_P(ToInt16, ConvertsOrFails) {
  const auto& c = GetParam();
  if (c.value) {
    EXPECT_EQ(toInt16(c.text), *c.value) << '"' << c.text << '"';
  } else {
    // Unreadable text and numbers out of range must raise the same exception type.
    EXPECT_THROW(toInt16(c.text), ConversionFailure) << '"' << c.text << '"';
  }
}

// Rounding comes before the range check, with ties to even: 32767.5 becomes 32768 and fails, while
// -32768.5 becomes -32768 and passes. Leading zeros do not count towards the size. Blanks around
// the number are accepted, but a carriage return after it is not.
INSTANTIATE_TEST_SUITE_P(
    Table, ToInt16,
    testing::Values(ConversionCase{"12", 12}, ConversionCase{"-3", -3}, ConversionCase{"+7", 7},
                    ConversionCase{"0", 0}, ConversionCase{"007", 7}, ConversionCase{"  3  ", 3},
                    ConversionCase{"\t5", 5}, ConversionCase{"2.5", 2}, ConversionCase{"3.5", 4},
                    ConversionCase{"7.5", 8}, ConversionCase{"-2.5", -2}, ConversionCase{"-3.5", -4},
                    ConversionCase{"2.50001", 3}, ConversionCase{"2.4999", 2}, ConversionCase{".5", 0},
                    ConversionCase{"1.", 1}, ConversionCase{"32767", 32767}, ConversionCase{"-32768", -32768},
                    ConversionCase{"32767.4", 32767}, ConversionCase{"32767.5", std::nullopt},
                    ConversionCase{"-32768.5", -32768}, ConversionCase{"-32768.6", std::nullopt},
                    ConversionCase{"32768", std::nullopt}, ConversionCase{"-32769", std::nullopt},
                    ConversionCase{"40000", std::nullopt}, ConversionCase{"00000000000000000012", 12},
                    ConversionCase{"99999999999999999999", std::nullopt}, ConversionCase{"", std::nullopt},
                    ConversionCase{"   ", std::nullopt}, ConversionCase{"x", std::nullopt},
                    ConversionCase{"12x", std::nullopt}, ConversionCase{"1 2", std::nullopt},
                    ConversionCase{"-", std::nullopt}, ConversionCase{".", std::nullopt},
                    ConversionCase{"0x10", std::nullopt}, ConversionCase{"1e3", std::nullopt},
                    ConversionCase{"3\r", std::nullopt}, ConversionCase{"--1", std::nullopt}));

struct ArithmeticCase {
  char op;
  int a;
  int b;
  std::optional<int> result;  // nullopt: Overflow
};

class Arithmetic16 : public testing::TestWithParam<ArithmeticCase> {};

TEST_P(Arithmetic16, DetectsOverflow) {
  const auto& c = GetParam();
  // The table's operands all fit 16 bits, so these casts lose nothing and only the operation
  // itself can overflow.
  const auto a = static_cast<Int16>(c.a);
  const auto b = static_cast<Int16>(c.b);
  // Wrapped in a lambda so that the throw happens inside the expectation. An operator other than
  // '+' or '-' is taken as multiplication.
  auto compute = [&] { return c.op == '+' ? add16(a, b) : c.op == '-' ? sub16(a, b) : mul16(a, b); };
  if (c.result) {
    EXPECT_EQ(compute(), *c.result);
  } else {
    EXPECT_THROW(compute(), Overflow);
  }
}

// 1092 * 30 = 32760 still fits, while 1093 * 30 = 32790 exceeds 32767. Negating -32768, by
// subtraction from 0 or by multiplying with -1, gives 32768, one more than the range holds.
INSTANTIATE_TEST_SUITE_P(
    Table, Arithmetic16,
    testing::Values(ArithmeticCase{'+', 32766, 1, 32767}, ArithmeticCase{'+', 32767, 1, std::nullopt},
                    ArithmeticCase{'+', -32768, -1, std::nullopt}, ArithmeticCase{'-', -32767, 1, -32768},
                    ArithmeticCase{'-', -32768, 1, std::nullopt},
                    ArithmeticCase{'-', 0, -32768, std::nullopt}, ArithmeticCase{'*', 1092, 30, 32760},
                    ArithmeticCase{'*', 1093, 30, std::nullopt}, ArithmeticCase{'*', -1092, 30, -32760},
                    ArithmeticCase{'*', -1093, 30, std::nullopt},
                    ArithmeticCase{'*', -32768, -1, std::nullopt}, ArithmeticCase{'*', -32768, 1, -32768}));

TEST(RoundHalfEven, TiesGoToTheEvenNeighbour) {
  // 2.5 goes down and 3.5 goes up, which tells this rule apart from rounding halves away from
  // zero; 2.4 is no tie and goes to the nearest.
  EXPECT_EQ(roundHalfEven(2.5), 2.0);
  EXPECT_EQ(roundHalfEven(3.5), 4.0);
  EXPECT_EQ(roundHalfEven(-2.5), -2.0);
  EXPECT_EQ(roundHalfEven(7.5), 8.0);
  EXPECT_EQ(roundHalfEven(2.4), 2.0);
}

}  // namespace
}  // namespace rvz
