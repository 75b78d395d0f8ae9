/*
 * Finds a build through an environment variable and tells whether it can be run here. The
 * variable, the file and the runner are checked in that order, and the first obstacle found is the
 * one reported.
 */
#include "named_build.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace rvz::test {
namespace {

bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  const std::string folders = path;
  // For "/a:/b" the ends are 2 and 5, and begin = 6 then stops the loop. The <= lets an empty
  // entry after a final colon be checked too; an empty entry leaves the bare name, which is looked
  // up in the current folder.
  for (std::size_t begin = 0; begin <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', begin), folders.size());
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(begin, end - begin)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    begin = end + 1;
  }
  return false;
}

}  // namespace

std::filesystem::path namedBuild(const char* variable) {
  const char* chosen = std::getenv(variable);
  return chosen != nullptr ? std::filesystem::path(chosen) : std::filesystem::path();
}

std::string namedBuildUnavailableReason(const char* variable, const std::string& makeTarget,
                                        const std::string& runner) {
  const std::filesystem::path file = namedBuild(variable);
  if (file.empty()) return std::string(variable) + " does not name a build (" + makeTarget + ")";
  if (!std::filesystem::exists(file)) return file.string() + " is not built (" + makeTarget + ")";
  if (!onPath(runner)) return runner + " is not installed";
  return {};
}

}  // namespace rvz::test
