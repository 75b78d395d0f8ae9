#pragma once

#include <filesystem>

namespace rvz::test {

// `cmake --install` of this build into `prefix`; throws std::runtime_error
// with cmake's output when it fails.
void installInto(const std::filesystem::path& prefix);

}  // namespace rvz::test
