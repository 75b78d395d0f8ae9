#pragma once

#include <string>

#include "display/frm_display.h"
#include "fake_platform.h"
#include "frm_display_probe.h"
#include "picture_files.h"
#include "temp_folder.h"

namespace rvz::test {

// A shown display window on the fake platform whose program folder is a
// fresh temporary folder, for tests of the feed refresh.
struct FeedRig {
  static constexpr const char* kBase = "http://feed.test";

  TempFolder folder;
  fake::FakePlatform fake;
  Settings settings{0, kBase};
  FrmDisplay display{fake.platform, settings};

  // A small screen keeps the recorded frames small: the window is 8 x 6.
  FeedRig() {
    fake.windows.screen = {16, 12};
    fake.process.folder = folder.path().string();
    display.show();
  }

  DisplayState& state() { return FrmDisplayProbe::state(display); }
  fake::WindowRecord& window() { return *fake.windows.find(kDisplayTitle); }
  const Image& lastFrame() { return window().frames.back(); }

  // Every request from now on gets `body`.
  void answer(const std::string& body) {
    fake.http.respond = [body](const std::string&) { return body; };
  }

  void readDatabase() { FrmDisplayProbe::readDatabase(display); }

  // A 4 x 3 picture of one colour in the images folder.
  void picture(const std::string& name, Pixel color) {
    folder.makeFolder("images");
    writeSolidPicture(entry(name), 4, 3, color);
  }

  // The full path an entry for `name` in the images folder has.
  std::string entry(const std::string& name) const { return folder.path().string() + "/images/" + name; }
};

// True when every pixel of `image` is `color` (false for an empty image).
inline bool uniform(const Image& image, Pixel color) {
  if (image.empty()) return false;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.at(x, y) != color) return false;
    }
  }
  return true;
}

}  // namespace rvz::test
