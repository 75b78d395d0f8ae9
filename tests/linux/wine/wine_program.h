#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "subprocess.h"

namespace rvz::test {

// The cross-built ruvuzavizer.exe that $RUVUZAVIZER_WINDOWS_EXE names (make
// windows-test names the one it has just built), or empty.
std::filesystem::path windowsProgram();

// Why the program cannot be run under Wine here (no program named, none
// built there, no Wine), or empty when it can.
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
