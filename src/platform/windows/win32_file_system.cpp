/*
 * Answers file questions by converting UTF-8 paths to UTF-16 for Win32 and converting the names it
 * finds back. A listing runs one search whose handle closes on every way out, and a failure at its
 * start or midway becomes a FolderFailure.
 */
#include "platform/windows/win32_file_system.h"

#include <windows.h>

#include "common/failures.h"
#include "platform/windows/win32_failure.h"
#include "platform/windows/win32_unicode.h"

namespace rvz {
namespace {

// Ends a FindFirstFileW search.
class FileSearch {
 public:
  explicit FileSearch(HANDLE handle) : handle_(handle) {}
  FileSearch(const FileSearch&) = delete;
  FileSearch& operator=(const FileSearch&) = delete;
  ~FileSearch() {
    if (valid()) FindClose(handle_);
  }
  // A failed search is INVALID_HANDLE_VALUE, not null, so a null test would miss it.
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

[[noreturn]] void cannotList(const std::string& folder, DWORD error) {
  throw FolderFailure("Path not found: " + folder + " (" + win32Failure("FindFirstFileW", error).what() +
                      ")");
}

}  // namespace

bool Win32FileSystem::fileExists(const std::string& path) {
  if (path.empty()) return false;
  const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  // Hidden and system files count as absent here, though listFolderFiles does return them.
  return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) == 0;
}

std::vector<std::string> Win32FileSystem::listFolderFiles(const std::string& folder) {
  std::wstring pattern = toWide(folder);
  // "C:\a" and "C:\a\" both become "C:\a\*".
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
  pattern += L'*';

  WIN32_FIND_DATAW entry{};
  FileSearch search(
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0));
  std::vector<std::string> names;
  if (!search.valid()) {
    const DWORD error = GetLastError();
    // A folder without a single entry (a drive's root can be one).
    if (error == ERROR_FILE_NOT_FOUND) return names;
    cannotList(folder, error);
  }
  do {
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(toUtf8(entry.cFileName));
  } while (FindNextFileW(search.get(), &entry) != FALSE);
  // FindNextFileW returns FALSE at the end and on failure alike; without this check a broken-off
  // listing would pass for a complete one.
  const DWORD error = GetLastError();
  if (error != ERROR_NO_MORE_FILES) cannotList(folder, error);
  return names;
}

}  // namespace rvz
