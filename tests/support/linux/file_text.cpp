#include "file_text.h"

#include <fstream>
#include <sstream>

namespace rvz::test {

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace rvz::test
