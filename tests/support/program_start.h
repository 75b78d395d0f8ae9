#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/image.h"
#include "subprocess.h"

namespace rvz::test {

// Runs `program` on `display` with the given arguments. The instance lock
// goes into `runtimeFolder`, so runs of several tests never meet.
std::unique_ptr<Subprocess> startProgram(const std::filesystem::path& program, const std::string& display,
                                         const std::filesystem::path& runtimeFolder,
                                         std::vector<std::string> arguments);

// The splash window's client area exactly as the program draws it.
Image drawnSplash();

// The width x height pixels of `image` from (x, y); the part outside it is black.
Image crop(const Image& image, int x, int y, int width, int height);

// The left edge (751 or 752 on a 1920 x 1080 screen) at which the screen
// shows the drawn splash with its top at 377, if it does.
std::optional<int> splashLeft(const Image& screen);

// r when `frame` shows `next` moved up by r rows (0 < r < height) over the
// last r rows of `previous`: a frame in the middle of a slide.
std::optional<int> slideOffset(const Image& frame, const Image& previous, const Image& next);

}  // namespace rvz::test
