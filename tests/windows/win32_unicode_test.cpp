/*
 * Checks the conversion between UTF-8 and UTF-16 in both directions, and the text made from a
 * Windows error number. Broken input is replaced and not refused.
 */
#include "platform/windows/win32_unicode.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <ostream>
#include <string>

#include "platform/windows/win32_failure.h"

namespace rvz {
namespace {

struct TextCase {
  const char* name;
  std::string utf8;
  std::wstring utf16;
};

void PrintTo(const TextCase& textCase, std::ostream* out) { *out << textCase.name; }

class Utf8AndUtf16 : public testing::TestWithParam<TextCase> {};

TEST_P(Utf8AndUtf16, ConvertBothWays) {
  EXPECT_EQ(toWide(GetParam().utf8), GetParam().utf16);
  EXPECT_EQ(toUtf8(GetParam().utf16), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8AndUtf16,
    testing::Values(TextCase{"Empty", "", L""}, TextCase{"Ascii", "Plasma Sample", L"Plasma Sample"},
                    TextCase{"Accents", "\xC3\xA9t\xC3\xA9", L"\u00E9t\u00E9"},
                    // Beyond the basic plane: a surrogate pair in UTF-16.
                    TextCase{"Emoji", "\xF0\x9F\x96\xBC", L"\U0001F5BC"},
                    TextCase{"InnerNul", std::string("a\0b", 3), std::wstring(L"a\0b", 3)}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Utf8AndUtf16, BrokenInputBecomesTheReplacementCharacter) {
  // The literal is split so that b is not read as a further digit of the hex escape.
  EXPECT_EQ(toWide("a\xFF"
                   "b"),
            L"a\uFFFDb");
  // 0xD800 is half of a surrogate pair with no partner; it becomes U+FFFD, EF BF BD in UTF-8.
  EXPECT_EQ(toUtf8(std::wstring(L"a\xD800"
                                L"b")),
            "a\xEF\xBF\xBD"
            "b");
}

TEST(Win32Failure, TellsWhatFailedTheErrorNumberAndTheSystemsText) {
  const std::string message = win32Failure("CreateFileW", ERROR_FILE_NOT_FOUND).what();
  EXPECT_EQ(message.rfind("CreateFileW: error 2 (", 0), 0u) << message;
  EXPECT_EQ(message.back(), ')') << message;
  // The system's text without its line break.
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_GT(message.size(), std::string("CreateFileW: error 2 ()").size()) << message;
}

TEST(Win32Failure, AnUnknownErrorStillTellsItsNumber) {
  // The system has no text for this number, so the parentheses are left out too.
  EXPECT_STREQ(win32Failure("Call", 0x2FFFFFFF).what(), "Call: error 805306367");
}

}  // namespace
}  // namespace rvz
