/*
 * Checks how arbitrary bytes become a short printable excerpt: bytes outside printable ASCII turn
 * into \x and two hex digits, and text beyond the limit is replaced by three dots.
 */
#include "common/escaped_excerpt.h"

#include <gtest/gtest.h>

#include <string>

namespace rvz {
namespace {

TEST(EscapedExcerpt, KeepsPrintableAsciiAndEscapesEverythingElse) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string excerpt;
  };
  // Quotes and backslashes stay as they are. The limit counts bytes of the input, not of the
  // excerpt: 60 line feeds fill it and come out as 240 characters. The dots are added only when
  // something was cut, so "abc" at limit 3 has none.
  const Case cases[] = {
      {"", 60, ""},
      {"NO", 60, "NO"},
      {"OK\r", 60, "OK\\x0d"},
      {std::string("a\0b", 3), 60, "a\\x00b"},
      {"\x1b[2J\n", 60, "\\x1b[2J\\x0a"},
      {"say \"hi\" \\ bye", 60, "say \"hi\" \\ bye"},
      {"Z:\\tmp\\audit\\a.png", 60, "Z:\\tmp\\audit\\a.png"},
      {"caf\xc3\xa9", 60, "caf\\xc3\\xa9"},
      {"\x7f\xff", 60, "\\x7f\\xff"},
      {"abcdef", 3, "abc..."},
      {"abc", 3, "abc"},
      {std::string(1000, 'x'), 60, std::string(60, 'x') + "..."},
      {std::string(100, '\n'), 60,
       [] {
         std::string escaped;
         for (int i = 0; i < 60; ++i) escaped += "\\x0a";
         return escaped + "...";
       }()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(escapedExcerpt(c.text, c.limit), c.excerpt) << testing::PrintToString(c.text);
  }
}

TEST(EscapedExcerpt, TakesSixtyBytesUnlessToldOtherwise) {
  EXPECT_EQ(escapedExcerpt(std::string(61, 'y')), std::string(60, 'y') + "...");
  EXPECT_EQ(escapedExcerpt(std::string(60, 'y')), std::string(60, 'y'));
}

}  // namespace
}  // namespace rvz
