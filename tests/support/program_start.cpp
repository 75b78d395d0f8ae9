/*
 * Launches a program on a given display and recognises what it shows by exact pixel comparison.
 * The splash is rendered in this process through the fake platform, and a crop of the screen is
 * compared with it. Slide frames are matched row by row against the pictures before and after.
 */
#include "program_start.h"

#include <algorithm>
#include <cstring>

#include "fake_platform.h"
#include "startup/frm_splash.h"

namespace rvz::test {

std::unique_ptr<Subprocess> startProgram(const std::filesystem::path& program, const std::string& display,
                                         const std::filesystem::path& runtimeFolder,
                                         std::vector<std::string> arguments) {
  std::filesystem::create_directories(runtimeFolder);
  // The XDG rules want a runtime folder open to its owner alone.
  std::filesystem::permissions(runtimeFolder, std::filesystem::perms::owner_all);
  arguments.insert(arguments.begin(), program.string());
  SubprocessOptions options;
  options.env = {{"DISPLAY", display}, {"XDG_RUNTIME_DIR", runtimeFolder.string()}};
  return std::make_unique<Subprocess>(std::move(arguments), options);
}

Image drawnSplash() {
  fake::FakePlatform fake;
  const auto window = showFrmSplash(fake.windows);
  return window->backImage().pixels();
}

Image crop(const Image& image, int x, int y, int width, int height) {
  Image part(width, height, kBlack);
  // Starts where the source begins: with x = -2, columns 0 and 1 stay black and column 2 takes
  // image column 0.
  for (int row = std::max(0, -y); row < height && y + row < image.height(); ++row) {
    for (int column = std::max(0, -x); column < width && x + column < image.width(); ++column) {
      part.set(column, row, image.at(x + column, y + row));
    }
  }
  return part;
}

std::optional<int> splashLeft(const Image& screen) {
  const Image splash = drawnSplash();
  for (const int left : {751, 752}) {
    if (crop(screen, left, 377, splash.width(), splash.height()) == splash) return left;
  }
  return std::nullopt;
}

namespace {

bool rowsEqual(const Image& a, int aRow, const Image& b, int bRow, int count) {
  for (int i = 0; i < count; ++i) {
    if (!std::equal(a.row(aRow + i), a.row(aRow + i) + a.width(), b.row(bRow + i))) return false;
  }
  return true;
}

}  // namespace

std::optional<int> slideOffset(const Image& frame, const Image& previous, const Image& next) {
  const int h = frame.height();
  // Equal sizes keep the row comparisons below within all three pictures.
  if (frame.width() != previous.width() || frame.width() != next.width() || previous.height() != h ||
      next.height() != h) {
    return std::nullopt;
  }
  // With a height of 4, r = 1 needs frame rows 0 to 2 to equal next's rows 1 to 3, and row 3 to
  // equal previous's row 3. The smallest fitting r wins, so three identical one-colour pictures
  // give 1.
  for (int r = 1; r < h; ++r) {
    if (rowsEqual(frame, 0, next, r, h - r) && rowsEqual(frame, h - r, previous, h - r, r)) return r;
  }
  return std::nullopt;
}

}  // namespace rvz::test
