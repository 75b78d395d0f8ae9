#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "subprocess.h"

namespace rvz::test {

// Runs `program` on `display` with the given arguments. The instance lock
// goes into `runtimeFolder`, so runs of several tests never meet.
std::unique_ptr<Subprocess> startProgram(const std::filesystem::path& program, const std::string& display,
                                         const std::filesystem::path& runtimeFolder,
                                         std::vector<std::string> arguments);

// Runs `program` on the Wayland compositor at `socket`, with no X display,
// as startProgram does on an X display.
std::unique_ptr<Subprocess> startProgramOnWayland(const std::filesystem::path& program,
                                                  const std::string& socket,
                                                  const std::filesystem::path& runtimeFolder,
                                                  std::vector<std::string> arguments);

// Copies the program `built` (this build's unless told) and the message box
// helper beside it into `folder` beside an empty images folder, so that the
// copy's playlist is that folder; returns the copy's path.
std::filesystem::path copyProgram(const std::filesystem::path& folder,
                                  const std::filesystem::path& built = RUVUZAVIZER_BINARY);

}  // namespace rvz::test
