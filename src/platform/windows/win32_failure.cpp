/*
 * Builds a PlatformFailure from a Win32 error code, joining the caller's words, the code in
 * decimal and the system's text for it.
 */
#include "platform/windows/win32_failure.h"

#include <string_view>

#include "platform/windows/win32_unicode.h"

namespace rvz {

PlatformFailure win32Failure(const std::string& what, DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // When the system has no text for the code, length is 0 and the message ends after the number.
  std::wstring_view told(text != nullptr ? text : L"", length);
  // The system's text ends in a line break.
  while (!told.empty() && (told.back() == L'\n' || told.back() == L'\r' || told.back() == L' ')) {
    told.remove_suffix(1);
  }
  std::string message = what + ": error " + std::to_string(error);
  if (!told.empty()) message += " (" + toUtf8(told) + ")";
  if (text != nullptr) LocalFree(text);
  return PlatformFailure(message);
}

}  // namespace rvz
