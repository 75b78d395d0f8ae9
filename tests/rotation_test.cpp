#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/failures.h"
#include "feed_rig.h"

namespace rvz {
namespace {

constexpr Pixel kRed = rgb(200, 0, 0);
constexpr Pixel kGreen = rgb(0, 200, 0);
constexpr Pixel kBlue = rgb(0, 0, 200);
constexpr Milliseconds kTick{1000};

// A display window with a playlist of pictures, one colour each, shown on
// the fake clock. The feed's first tick comes at 30 s, so every
// sequence here stays below that.
struct Rotation : test::FeedRig {
  explicit Rotation(const std::vector<std::string>& names, Int16 secondsPerPicture = 1, Int16 frames = 1) {
    imagesFolder();
    state().playlist.clear();
    for (const std::string& name : names) state().playlist.push_back(entry(name));
    state().playlistCount = static_cast<Int16>(names.size());
    state().secondsPerPicture = secondsPerPicture;
    state().transitionFrames = frames;
  }

  void picture(const std::string& name, Pixel color) { FeedRig::picture(name, color, 8, 6); }

  // Lets one second pass; returns how many frames it presented.
  std::size_t tick() {
    const std::size_t before = window().frames.size();
    fake.loop.advance(kTick);
    return window().frames.size() - before;
  }

  // The colour of the whole window, or a value no colour has when it is not
  // uniform.
  Pixel shown() {
    const Pixel corner = lastFrame().at(0, 0);
    return test::uniform(lastFrame(), corner) ? corner : 0xFF000000;
  }
};

TEST(Rotation, ShowsEntriesInOrderAndWrapsAround) {
  Rotation r({"a.bmp", "b.png", "c.gif"});
  r.picture("a.bmp", kRed);
  r.picture("b.png", kGreen);
  r.picture("c.gif", kBlue);
  std::vector<Pixel> colors;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(r.tick(), 1u);
    colors.push_back(r.shown());
  }
  EXPECT_EQ(colors, (std::vector<Pixel>{kGreen, kBlue, kRed, kGreen}));
}

TEST(Rotation, AChangeSlidesTheNextPictureIn) {
  Rotation r({"a.bmp", "b.bmp"}, 1, 4);
  r.picture("a.bmp", kRed);
  r.picture("b.bmp", kGreen);
  EXPECT_EQ(r.tick(), 4u);
  EXPECT_EQ(r.shown(), kGreen);
  // A playlist of one slides the same picture in over itself.
  r.state().playlistCount = 1;
  EXPECT_EQ(r.tick(), 4u);
  EXPECT_EQ(r.shown(), kRed);
  EXPECT_EQ(r.tick(), 4u);
  EXPECT_EQ(r.shown(), kRed);
}

struct PaceCase {
  const char* name;
  Int16 secondsPerPicture;
  std::set<int> changeTicks;  // of ticks 1 to 25
};

class Pace : public testing::TestWithParam<PaceCase> {};

TEST_P(Pace, ChangesOnTheNthTickAfterThePreviousChange) {
  Rotation r({"a.bmp", "b.bmp"}, GetParam().secondsPerPicture);
  r.picture("a.bmp", kRed);
  r.picture("b.bmp", kGreen);
  std::set<int> changes;
  for (int t = 1; t <= 25; ++t) {
    if (r.tick() > 0) changes.insert(t);
  }
  EXPECT_EQ(changes, GetParam().changeTicks);
}

std::set<int> everyTick() {
  std::set<int> all;
  for (int t = 1; t <= 25; ++t) all.insert(t);
  return all;
}

INSTANTIATE_TEST_SUITE_P(Table, Pace,
                         testing::Values(PaceCase{"Ten", 10, {10, 20}}, PaceCase{"One", 1, everyTick()},
                                         PaceCase{"Zero", 0, everyTick()},
                                         PaceCase{"Negative", -4, everyTick()}),
                         [](const testing::TestParamInfo<PaceCase>& p) { return p.param.name; });

TEST(Rotation, SecondsShownCountsTicksAndResetsOnEveryChange) {
  Rotation r({"a.bmp"}, 3);
  r.picture("a.bmp", kRed);
  std::vector<std::size_t> frames;
  for (int t = 0; t < 7; ++t) frames.push_back(r.tick());
  EXPECT_EQ(frames, (std::vector<std::size_t>{0, 0, 1, 0, 0, 1, 0}));
}

// An entry with nothing to show, or nothing that decodes, is black for its
// whole turn; the rotation has moved past it and goes on at the next change.
struct GapCase {
  const char* name;
  const char* middle;  // the second entry's file name
  void (*spoil)(Rotation& r);
};

const GapCase kGaps[] = {
    {"DeletedFile", "b.bmp", [](Rotation& r) { r.fake.files.remove(r.entry("b.bmp")); }},
    {"HiddenFile", "h.bmp",
     [](Rotation& r) {
       r.FeedRig::picture("h.bmp", kGreen, 8, 6, {true, false});
     }},
    {"SystemFile", "s.bmp",
     [](Rotation& r) {
       r.FeedRig::picture("s.bmp", kGreen, 8, 6, {false, true});
     }},
    {"Undecodable", "b.jpg", [](Rotation& r) { r.undecodable("b.jpg"); }},
    {"OutOfMemory", "b.png",
     [](Rotation& r) {
       r.picture("b.png", kGreen);
       r.fake.pictures.outOfMemory.insert(r.entry("b.png"));
     }},
};

class Gap : public testing::TestWithParam<GapCase> {};

TEST_P(Gap, BlackForItsTurnThenTheNextEntry) {
  Rotation r({"a.bmp", GetParam().middle, "c.bmp"}, 2, 3);
  r.picture("a.bmp", kRed);
  r.picture("b.bmp", kGreen);
  r.picture("c.bmp", kBlue);
  GetParam().spoil(r);

  EXPECT_EQ(r.tick(), 0u);
  EXPECT_EQ(r.tick(), 1u);  // one black frame, no slide
  EXPECT_EQ(r.shown(), kBlack);
  // The black entry has its whole turn, then the third one slides in.
  EXPECT_EQ(r.tick(), 0u);
  EXPECT_EQ(r.shown(), kBlack);
  EXPECT_EQ(r.tick(), 3u);
  EXPECT_EQ(r.shown(), kBlue);
}

INSTANTIATE_TEST_SUITE_P(Table, Gap, testing::ValuesIn(kGaps),
                         [](const testing::TestParamInfo<GapCase>& p) { return p.param.name; });

TEST(Rotation, UndecodableFileInARedrawIsToldOnceAndShowsBlackInOneFrame) {
  Rotation r({"a.bmp", "b.jpg"});
  r.picture("a.bmp", kRed);
  r.undecodable("b.jpg");
  r.state().currentIndex = 1;
  for (int redraw = 0; redraw < 2; ++redraw) {
    const std::size_t frames = r.window().frames.size();
    DisplayWindowProbe::showPicture(r.display, /*advance=*/false);
    EXPECT_EQ(r.window().frames.size(), frames + 1);
    EXPECT_EQ(r.shown(), kBlack);
    EXPECT_EQ(r.state().currentIndex, 1);
  }
  EXPECT_EQ(r.fake.journal.lines,
            std::vector<std::string>{"picture \"b.jpg\" cannot be shown: Invalid picture: b.jpg"});
}

TEST(Rotation, EmptyPlaylistShowsBlackAndKeepsTheIndex) {
  Rotation r({});
  r.state().currentIndex = 5;
  r.state().secondsShown = 7;
  for (int t = 0; t < 3; ++t) {
    EXPECT_EQ(r.tick(), 1u);
    EXPECT_EQ(r.shown(), kBlack);
    EXPECT_EQ(r.state().currentIndex, 5);
    EXPECT_EQ(r.state().secondsShown, 0);
  }
}

TEST(ShowPicture, RedrawKeepsTimeAndIndexAndDrawsInOneFrame) {
  Rotation r({"a.bmp", "b.bmp", "c.bmp"}, 10, 5);
  r.picture("a.bmp", kRed);
  r.picture("b.bmp", kGreen);
  r.picture("c.bmp", kBlue);
  r.state().currentIndex = 1;
  r.state().secondsShown = 4;
  const std::size_t before = r.window().frames.size();
  DisplayWindowProbe::showPicture(r.display, /*advance=*/false);
  EXPECT_EQ(r.window().frames.size() - before, 1u);
  EXPECT_EQ(r.shown(), kGreen);
  // The change after it comes when the 10 seconds are up, to the next entry.
  EXPECT_EQ(r.nextChange(), (test::FeedRig::Change{6, 5}));
  EXPECT_EQ(r.shown(), kBlue);

  // An index beyond a shorter playlist comes back to the first entry.
  r.state().currentIndex = 4;
  DisplayWindowProbe::showPicture(r.display, /*advance=*/false);
  EXPECT_EQ(r.shown(), kRed);
  EXPECT_EQ(r.nextChange().seconds, 10);
  EXPECT_EQ(r.shown(), kGreen);
}

TEST(ShowPicture, CountBeyondTheListIsASubscriptError) {
  Rotation r({"a.bmp"});
  r.picture("a.bmp", kRed);
  r.state().playlistCount = 2;
  r.state().currentIndex = 1;
  EXPECT_THROW(DisplayWindowProbe::showPicture(r.display, /*advance=*/false), IndexOutOfRange);
}

TEST(ShowPicture, IndexOverflowIsAnError) {
  Rotation r({"a.bmp"});
  r.picture("a.bmp", kRed);
  r.state().playlistCount = 1;
  r.state().currentIndex = 32767;
  EXPECT_THROW(DisplayWindowProbe::showPicture(r.display, /*advance=*/true), Overflow);
  EXPECT_EQ(r.state().secondsShown, 0);
}

}  // namespace
}  // namespace rvz
