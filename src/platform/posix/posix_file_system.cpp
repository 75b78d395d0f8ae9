#include "platform/posix/posix_file_system.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/failures.h"
namespace rvz {
namespace {

unsigned char foldCase(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return (byte >= 'a' && byte <= 'z') ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

bool foldedLess(char a, char b) { return foldCase(a) < foldCase(b); }

// Upper-case folding, as case-insensitive file systems compare names: a
// name starting with "_" comes after the letters, not before them.
bool listedBefore(const std::string& a, const std::string& b) {
  if (std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), foldedLess)) return true;
  if (std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(), foldedLess)) return false;
  return a < b;
}

[[noreturn]] void cannotList(const std::string& folder, const std::error_code& error) {
  throw FolderFailure("Path not found: " + folder + " (" + error.message() + ")");
}

}  // namespace

bool PosixFileSystem::fileExists(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  if (nameStart >= path.size() || path[nameStart] == '.') return false;
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::string> PosixFileSystem::listFolderFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) cannotList(folder, error);

  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    // Links are followed: one to a folder is left out like a folder, a
    // dangling one stays in as a file the rotation will find missing.
    std::error_code statusError;
    if (it->is_directory(statusError)) continue;
    names.push_back(it->path().filename().string());
  }
  if (error) cannotList(folder, error);

  std::sort(names.begin(), names.end(), listedBefore);
  return names;
}

}  // namespace rvz
