/*
 * Converts between UTF-8 and UTF-16 in two passes: a call without a buffer returns the length
 * needed, a second fills a string of that size. Explicit lengths keep embedded nulls and add no
 * terminator.
 */
#include "platform/windows/win32_unicode.h"

#include <windows.h>

#include <limits>

#include "common/failures.h"

namespace rvz {
namespace {

// The API takes int lengths, and -1 would mean null-terminated text.
int checkedLength(std::size_t size) {
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    throw PlatformFailure("text too long to convert");
  }
  return static_cast<int>(size);
}

}  // namespace

std::wstring toWide(std::string_view text) {
  // A length of 0 makes the API fail.
  if (text.empty()) return {};
  const int length = checkedLength(text.size());
  const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring result(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, result.data(), wide);
  return result;
}

std::string toUtf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int length = checkedLength(text.size());
  const int narrow = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string result(static_cast<std::size_t>(narrow), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, result.data(), narrow, nullptr, nullptr);
  return result;
}

}  // namespace rvz
