#include "temp_folder.h"

#include <stdlib.h>

#include <fstream>
#include <stdexcept>
#include <system_error>

namespace rvz::test {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "ruvuzavizer-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::write(const std::string& relative, const std::string& content) {
  const std::filesystem::path target = path_ / relative;
  std::filesystem::create_directories(target.parent_path());
  std::ofstream out(target, std::ios::binary);
  out << content;
  if (!out.flush()) throw std::runtime_error("cannot write " + target.string());
  return target;
}

std::filesystem::path TempFolder::makeFolder(const std::string& relative) {
  const std::filesystem::path target = path_ / relative;
  std::filesystem::create_directories(target);
  return target;
}

}  // namespace rvz::test
