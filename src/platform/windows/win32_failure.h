#pragma once

#include <windows.h>

#include <string>

#include "common/failures.h"

namespace rvz {

// A failed Win32 call, told with the system's text for `error`.
PlatformFailure win32Failure(const std::string& what, DWORD error = GetLastError());

}  // namespace rvz
