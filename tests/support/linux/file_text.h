#pragma once

#include <filesystem>
#include <string>

namespace rvz::test {

// What the file `path` holds (empty when it cannot be read).
std::string readText(const std::filesystem::path& path);

}  // namespace rvz::test
