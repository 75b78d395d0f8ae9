#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "named_build.h"
#include "subprocess.h"

namespace rvz::test {

// Why the Windows file that `variable` names cannot be run under Wine here
// (none named, none built there, no Wine), or empty when it can; make
// windows-test names what it has just built.
std::string wineUnavailableReason(const char* variable);

// The program: ruvuzavizer.exe.
inline constexpr const char* kWindowsProgramVariable = "RUVUZAVIZER_WINDOWS_EXE";
// The installer that CPack makes.
inline constexpr const char* kWindowsInstallerVariable = "RUVUZAVIZER_WINDOWS_INSTALLER";
// The per-machine MSI.
inline constexpr const char* kWindowsMsiVariable = "RUVUZAVIZER_WINDOWS_MSI";
// The Windows build's programs for these tests: force_end.exe, and the
// program as its next version in a folder named after that version.
inline constexpr const char* kWindowsTestProgramsVariable = "RUVUZAVIZER_WINDOWS_TEST_PROGRAMS";

// The supervisor built beside the program.
std::filesystem::path builtSupervisor();
// A program that holds our running instance's names (tests/windows).
inline constexpr const char* kWindowsSquatterVariable = "RUVUZAVIZER_WINDOWS_SQUATTER";

// Copies the Windows program into `folder` as ruvuzavizer.exe beside an
// empty images folder; returns the copy's path.
std::filesystem::path copyWindowsProgram(const std::filesystem::path& folder);

// What a Windows command run to its end left.
struct WineRun {
  int exitCode = -1;
  std::string output;
};

// A Wine prefix of one test's own at `path` (tools/wine-prefix makes it from
// its prepared template on first use), for programs shown on `display`. Its
// Wine processes are ended when the object goes, so that the folder can go.
// Each prefix is a session of its own: single-instance guards of programs
// in other prefixes are not seen.
class WinePrefix {
 public:
  WinePrefix(std::filesystem::path path, std::string display);
  ~WinePrefix();
  WinePrefix(const WinePrefix&) = delete;
  WinePrefix& operator=(const WinePrefix&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Starts `program` (a Unix path) with `arguments`. Wine rebuilds the
  // Windows command line from them: each becomes one blank-separated word.
  std::unique_ptr<Subprocess> start(const std::filesystem::path& program,
                                    const std::vector<std::string>& arguments) const;

  // Runs a Windows command (wine's own, such as reg or taskkill, or a
  // program's path) to its end; throws std::runtime_error if it hangs.
  WineRun run(const std::vector<std::string>& command) const;

  // The Unix path of a Windows path inside this prefix.
  std::filesystem::path unixPath(const std::string& windowsPath) const;

  // The data of a string registry value as `reg query` prints it, or empty
  // when there is none.
  std::string registryValue(const std::string& key, const std::string& name) const;

  // A log-on: the prefix's session ends and starts again, which makes the
  // renames left for the next restart and starts what the Run values name.
  void logOn() const;

  // The Unix process ids of this prefix's Wine processes that run the
  // program file `windowsPath` (C:\...\name.exe).
  std::vector<int> processesRunning(const std::string& windowsPath) const;

 private:
  SubprocessOptions options() const;

  std::filesystem::path path_;
  std::string display_;
};

// The FileVersion text of a Windows program file's version resource (such
// as "2.0.0"), or empty without one.
std::string fileVersionOf(const std::filesystem::path& file);

// The Windows path under which Wine sees the Unix path `file` (its Z:
// drive).
std::string windowsPathOf(const std::filesystem::path& file);

// Gives `file` the hidden attribute as Wine keeps it (the user.DOSATTRIB
// extended attribute), which GetFileAttributesW then reports.
void setHiddenAttribute(const std::filesystem::path& file);

}  // namespace rvz::test
