#include "platform/windows/win32_journal.h"

#include <windows.h>

#include <string>

#include "platform/windows/win32_unicode.h"

namespace rvz {

// The debugger output and a redirected stderr have no priorities.
void Win32Journal::writeLine(Priority /*priority*/, std::string_view line) {
  std::string text = "ruvuzavizer: ";
  text.append(line);
  text += "\r\n";
  OutputDebugStringW(toWide(text).c_str());

  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error == nullptr || error == INVALID_HANDLE_VALUE) return;
  // One write per line, so lines of several processes never interleave; a
  // failed write has nowhere else to go.
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = left > 65536 ? 65536 : static_cast<DWORD>(left);
    if (WriteFile(error, data, chunk, &written, nullptr) == FALSE || written == 0) return;
    data += written;
    left -= written;
  }
}

}  // namespace rvz
