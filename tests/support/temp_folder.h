#pragma once

#include <filesystem>
#include <string>

namespace rvz::test {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempFolder {
 public:
  // Throws std::runtime_error when the folder cannot be made.
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` to `relative`, UTF-8 (its folders made as needed);
  // returns the full path.
  std::filesystem::path write(const std::string& relative, const std::string& content);

  // Makes the folder `relative` (UTF-8) and its parents; returns the full
  // path.
  std::filesystem::path makeFolder(const std::string& relative);

 private:
  std::filesystem::path path_;
};

}  // namespace rvz::test
