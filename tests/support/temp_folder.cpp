#include "temp_folder.h"

#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

namespace rvz::test {

TempFolder::TempFolder() {
  // Standard C++ only, so that the same code runs on every platform:
  // create_directory reports a name already taken, and another is tried.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device seed;
  std::mt19937_64 names(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = base / ("ruvuzavizer-test-" + std::to_string(names()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
    if (error) break;
  }
  throw std::runtime_error("cannot make a temporary folder under " + base.string());
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// UTF-8 on every platform: a narrow string means the system's code page on
// Windows.
std::filesystem::path fromUtf8(const std::string& text) { return std::u8string(text.begin(), text.end()); }

}  // namespace

std::filesystem::path TempFolder::write(const std::string& relative, const std::string& content) {
  const std::filesystem::path target = path_ / fromUtf8(relative);
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary);
  out << content;
  if (!out.flush()) throw std::runtime_error("cannot write " + target.string());
  return target;
}

std::filesystem::path TempFolder::makeFolder(const std::string& relative) {
  const std::filesystem::path target = path_ / fromUtf8(relative);
  std::filesystem::create_directories(target);
  return target;
}

}  // namespace rvz::test
