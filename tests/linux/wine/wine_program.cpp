#include "wine_program.h"

#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace rvz::test {
namespace {

std::filesystem::path wineRunner() {
  return std::filesystem::path(PROJECT_SOURCE_DIR) / "tools" / "wine-run";
}

bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string folders = path;
  for (std::size_t begin = 0; begin <= folders.size();) {
    const std::size_t end = std::min(folders.find(':', begin), folders.size());
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(begin, end - begin)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return true;
    begin = end + 1;
  }
  return false;
}

SubprocessOptions onDisplay(const std::string& display) {
  SubprocessOptions options;
  options.env = {{"DISPLAY", display}};
  return options;
}

}  // namespace

std::filesystem::path windowsProgram() {
  const char* chosen = std::getenv("RUVUZAVIZER_WINDOWS_EXE");
  return chosen != nullptr ? std::filesystem::path(chosen) : std::filesystem::path();
}

std::string wineUnavailableReason() {
  // Named from outside, so that a run of every Linux test never picks up a
  // program left from an older Windows build.
  if (windowsProgram().empty())
    return "RUVUZAVIZER_WINDOWS_EXE does not name a Windows build (make windows-test)";
  if (!std::filesystem::exists(windowsProgram()))
    return windowsProgram().string() + " is not built (make windows)";
  if (!onPath("wine")) return "Wine is not installed";
  return {};
}

std::filesystem::path copyWindowsProgram(const std::filesystem::path& folder) {
  const auto program = folder / "ruvuzavizer.exe";
  std::filesystem::copy_file(windowsProgram(), program);
  std::filesystem::create_directory(folder / "images");
  return program;
}

std::unique_ptr<Subprocess> startUnderWine(const std::filesystem::path& program, const std::string& display,
                                           const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{wineRunner().string(), program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return std::make_unique<Subprocess>(std::move(argv), onDisplay(display));
}

int runUnderWine(const std::string& display, const std::vector<std::string>& command) {
  std::vector<std::string> argv{wineRunner().string()};
  argv.insert(argv.end(), command.begin(), command.end());
  Subprocess run(std::move(argv), onDisplay(display));
  const auto code = run.waitExit(std::chrono::seconds(60));
  if (!code) throw std::runtime_error("the Windows command did not end: " + command.front());
  return *code;
}

void setHiddenAttribute(const std::filesystem::path& file) {
  // Wine keeps DOS attributes as Samba does: the attribute bits in hex.
  constexpr char kHidden[] = "0x2";
  if (::setxattr(file.c_str(), "user.DOSATTRIB", kHidden, sizeof kHidden - 1, 0) != 0) {
    throw std::runtime_error("cannot set the hidden attribute of " + file.string());
  }
}

}  // namespace rvz::test
