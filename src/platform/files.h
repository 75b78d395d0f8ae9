#pragma once

#include <string>
#include <vector>

namespace rvz {

// Passes only for a regular file (after following links) whose name is not
// hidden (a leading dot).
bool fileExists(const std::string& path);

// The names of every entry directly in `folder` that is not a directory,
// sorted case-insensitively (ties by bytes); throws FolderFailure when the
// folder cannot be opened or read.
std::vector<std::string> listFolderFiles(const std::string& folder);

}  // namespace rvz
