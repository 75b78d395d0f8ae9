#pragma once

#include <string_view>

namespace rvz {

// This build's version, 2.0.N (tools/version): in the journal's start
// line, and the same as the packages'.
std::string_view programVersion();

}  // namespace rvz
