#pragma once

#include <string>
#include <string_view>

namespace rvz {

// UTF-8, the program's text, to the UTF-16 that wide Win32 calls take.
// Invalid sequences become U+FFFD.
std::wstring toWide(std::string_view text);

// UTF-16 from a Win32 call to the program's UTF-8; unpaired surrogates
// become U+FFFD.
std::string toUtf8(std::wstring_view text);

}  // namespace rvz
