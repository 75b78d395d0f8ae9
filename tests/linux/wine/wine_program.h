#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "subprocess.h"

namespace rvz::test {

// The cross-built ruvuzavizer.exe: $RUVUZAVIZER_WINDOWS_EXE when set, else
// the one in the Windows build folder this build was configured with.
std::filesystem::path windowsProgram();

// Why the program cannot be run under Wine here (no Wine, no cross-built
// program), or empty when it can.
std::string wineUnavailableReason();

// Copies the Windows program into `folder` as ruvuzavizer.exe beside an
// empty images folder; returns the copy's path.
std::filesystem::path copyWindowsProgram(const std::filesystem::path& folder);

// Runs `program` under Wine (tools/wine-run, one prepared prefix for every
// run on a display of this size) on `display`. Wine rebuilds the Windows
// command line from the arguments: each becomes one blank-separated word.
std::unique_ptr<Subprocess> startUnderWine(const std::filesystem::path& program, const std::string& display,
                                           const std::vector<std::string>& arguments);

// Runs a Windows command under Wine on `display` to its end; its exit code.
int runUnderWine(const std::string& display, const std::vector<std::string>& command);

// Gives `file` the hidden attribute as Wine keeps it (the user.DOSATTRIB
// extended attribute), which GetFileAttributesW then reports.
void setHiddenAttribute(const std::filesystem::path& file);

}  // namespace rvz::test
