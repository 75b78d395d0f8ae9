#include "wine_program.h"

#include <sys/xattr.h>

#include <chrono>
#include <stdexcept>
#include <utility>

#include "named_build.h"

namespace rvz::test {
namespace {

std::filesystem::path wineRunner() {
  return std::filesystem::path(PROJECT_SOURCE_DIR) / "tools" / "wine-run";
}

}  // namespace

std::string wineUnavailableReason(const char* variable) {
  return namedBuildUnavailableReason(variable, "make windows-test", "wine");
}

std::filesystem::path copyWindowsProgram(const std::filesystem::path& folder) {
  const auto program = folder / "ruvuzavizer.exe";
  std::filesystem::copy_file(namedBuild(kWindowsProgramVariable), program);
  std::filesystem::create_directory(folder / "images");
  return program;
}

WinePrefix::WinePrefix(std::filesystem::path path, std::string display)
    : path_(std::move(path)), display_(std::move(display)) {}

WinePrefix::~WinePrefix() {
  Subprocess stop({wineRunner().string(), "--stop"}, options());
  stop.waitExit(std::chrono::seconds(30));
}

SubprocessOptions WinePrefix::options() const {
  SubprocessOptions options;
  options.env = {{"DISPLAY", display_}, {"RUVUZAVIZER_WINEPREFIX", path_.string()}};
  return options;
}

std::unique_ptr<Subprocess> WinePrefix::start(const std::filesystem::path& program,
                                              const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{wineRunner().string(), program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return std::make_unique<Subprocess>(std::move(argv), options());
}

WineRun WinePrefix::run(const std::vector<std::string>& command) const {
  std::vector<std::string> argv{wineRunner().string()};
  argv.insert(argv.end(), command.begin(), command.end());
  Subprocess process(std::move(argv), options());
  const auto code = process.waitExit(std::chrono::seconds(120));
  if (!code) throw std::runtime_error("the Windows command did not end: " + command.front());
  return {*code, process.stdoutText()};
}

std::filesystem::path WinePrefix::unixPath(const std::string& windowsPath) const {
  std::string out = run({"winepath", "-u", windowsPath}).output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

void setHiddenAttribute(const std::filesystem::path& file) {
  // Wine keeps DOS attributes as Samba does: the attribute bits in hex.
  constexpr char kHidden[] = "0x2";
  if (::setxattr(file.c_str(), "user.DOSATTRIB", kHidden, sizeof kHidden - 1, 0) != 0) {
    throw std::runtime_error("cannot set the hidden attribute of " + file.string());
  }
}

}  // namespace rvz::test
