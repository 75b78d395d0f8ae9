#pragma once

#include <cstddef>
#include <string>

#include "display/display_window.h"
#include "display_window_probe.h"
#include "fake_platform.h"
#include "image_regions.h"

namespace rvz::test {

// A shown display window on the fake platform, for tests of the feed
// refresh and the rotation. Its program folder is in the fake file system.
struct FeedRig {
  static constexpr const char* kBase = "http://feed.test";
  static constexpr const char* kProgramFolder = "/opt/ruvuzavizer";

  fake::FakePlatform fake;
  Settings settings{0, kBase};
  DisplayWindow display{fake.platform, settings};

  // A small screen keeps the recorded frames small: the window is 8 x 6.
  FeedRig() {
    fake.windows.screen = {0, 0, 16, 12};
    fake.process.folder = kProgramFolder;
    display.show();
  }

  DisplayState& state() { return DisplayWindowProbe::state(display); }
  fake::WindowRecord& window() { return *fake.windows.find(kDisplayTitle); }
  const Image& lastFrame() { return window().frames.back(); }

  // Every request from now on gets `body`.
  void answer(const std::string& body) {
    fake.http.respond = [body](const std::string&) { return body; };
  }

  void refreshFeed() { DisplayWindowProbe::refreshFeed(display); }

  // The images folder, empty until pictures are put in.
  void imagesFolder() { fake.files.addFolder(entry("")); }

  // A picture of one colour in the images folder.
  void picture(const std::string& name, Pixel color, int width = 4, int height = 3,
               fake::FakeFileSystem::File attributes = {false, false}) {
    fake.files.addFile(entry(name), attributes);
    fake.pictures.pictures[entry(name)] = Image(width, height, color);
  }

  // A file in the images folder that does not decode.
  void undecodable(const std::string& name) { fake.files.addFile(entry(name)); }

  // What the settings in force show: the rotation's next change, in whole
  // seconds from now, and the frames it presents. Looks no further than 29
  // seconds, short of the feed's first tick; nothing when no change comes.
  struct Change {
    int seconds = 0;
    std::size_t frames = 0;
    bool operator==(const Change&) const = default;
  };
  Change nextChange() {
    for (int second = 1; second < 30; ++second) {
      const std::size_t before = window().frames.size();
      fake.loop.advance(Milliseconds(1000));
      if (const std::size_t frames = window().frames.size() - before; frames > 0) return {second, frames};
    }
    return {};
  }

  // The full path an entry for `name` in the images folder has.
  static std::string entry(const std::string& name) {
    return std::string(kProgramFolder) + "/images/" + name;
  }
};

}  // namespace rvz::test
