#pragma once

#include <filesystem>

namespace rvz::test {

// `cmake --install` of this build into `prefix`; throws std::runtime_error
// with cmake's output when it fails.
void installInto(const std::filesystem::path& prefix);

// A free display number for a server a test starts under a name of its
// choosing (xinit takes the number on its command line).
int freeDisplayNumber();

}  // namespace rvz::test
