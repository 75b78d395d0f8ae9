/*
 * Checks when the rotation writes a journal line about a picture it cannot show: once for as long
 * as the reason lasts, and again after the reason changes, the picture is shown or it leaves the
 * playlist. The fixture starts a two-picture rotation, the tests alter the fake files and pictures
 * between turns, and most then compare the whole journal, so a surplus line fails as surely as a
 * lacking one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "feed_rig.h"

namespace rvz {
namespace {

using test::FeedRig;

constexpr Pixel kRed = rgb(200, 0, 0);
// One picture's time, matching the 1 in the fixture's feed answer; the 5 before it is the speed.
constexpr Milliseconds kTick{1000};
const std::string kUndecodableLine = "picture \"bad.png\" cannot be shown: Invalid picture: bad.png";
const std::string kMissingLine = "picture \"bad.png\" cannot be shown: missing, hidden or a system file";

// A rotation of a good picture and bad.png, changing every second, with
// the journal's lines from the rotation alone.
struct UnshownPicture : testing::Test {
  // The files are set up before the refresh because the refresh builds the playlist from them. It
  // leaves a.bmp on screen, so bad.png comes up on odd turns and a.bmp on even ones.
  UnshownPicture() {
    rig.picture("a.bmp", kRed);
    rig.undecodable("bad.png");
    rig.answer("OK\n5\n1\n");
    rig.refreshFeed();
    rig.fake.journal.lines.clear();
  }

  // Lets `turns` pictures come and go; the feed's first tick at 30 s stays
  // out of reach.
  void turns(int count) {
    for (int i = 0; i < count; ++i) rig.fake.loop.advance(kTick);
  }

  FeedRig rig;
};

TEST_F(UnshownPicture, UndecodableFileIsToldOnceForManyTurns) {
  // Turns 1, 3 and so on to 19 try bad.png: ten failures, one line.
  turns(20);
  EXPECT_EQ(rig.fake.journal.lines, std::vector<std::string>{kUndecodableLine});
}

TEST_F(UnshownPicture, PictureTooLargeForTheMemoryIsToldOnceAndTheRotationGoesOn) {
  rig.fake.pictures.outOfMemory.insert(FeedRig::entry("bad.png"));
  turns(20);
  EXPECT_EQ(rig.fake.journal.lines,
            std::vector<std::string>{"picture \"bad.png\" cannot be shown: not enough memory to load it"});
  // Running out of memory is handled within the tick and never reaches the loop, where it would
  // end the program.
  EXPECT_EQ(rig.fake.loop.tickFailure(), nullptr);
  EXPECT_FALSE(rig.fake.loop.quitRequested());
  EXPECT_EQ(rig.lastFrame().at(0, 0), kRed) << "the good picture's turn after the twentieth change";
}

TEST_F(UnshownPicture, MissingAndHiddenFilesAreToldOnce) {
  rig.fake.files.remove(FeedRig::entry("bad.png"));
  turns(6);
  // The file exists again but is hidden. The reason reads the same as before, so these three
  // further failures add no line.
  rig.fake.files.addFile(FeedRig::entry("bad.png"), {true, false});
  turns(6);
  EXPECT_EQ(rig.fake.journal.lines, std::vector<std::string>{kMissingLine})
      << "a hidden file is as absent as a missing one";
}

TEST_F(UnshownPicture, ChangedReasonIsToldAgain) {
  turns(4);
  rig.fake.files.remove(FeedRig::entry("bad.png"));
  turns(4);
  rig.undecodable("bad.png");
  turns(4);
  // Only the latest reason is remembered: the first one is told again although the journal already
  // holds it.
  EXPECT_EQ(rig.fake.journal.lines,
            (std::vector<std::string>{kUndecodableLine, kMissingLine, kUndecodableLine}));
}

TEST_F(UnshownPicture, FileShownAgainIsNewsWhenItFailsOnceMore) {
  turns(4);
  // With a picture to decode, bad.png is shown on its turns, which wipes the remembered reason;
  // erasing the picture makes the file undecodable again.
  rig.fake.pictures.pictures[FeedRig::entry("bad.png")] = Image(4, 3, kRed);
  turns(4);
  rig.fake.pictures.pictures.erase(FeedRig::entry("bad.png"));
  turns(4);
  EXPECT_EQ(rig.fake.journal.lines, (std::vector<std::string>{kUndecodableLine, kUndecodableLine}));
}

TEST_F(UnshownPicture, FileThatLeftThePlaylistIsNewsWhenItComesBack) {
  turns(4);
  rig.fake.files.remove(FeedRig::entry("bad.png"));
  // No turn passes between the two refreshes, so the refresh itself must forget the reason once
  // the file is off the playlist.
  rig.refreshFeed();
  rig.undecodable("bad.png");
  rig.refreshFeed();
  turns(4);
  const std::string good =
      "refresh: good answer: speed 5 (200 transition frames), 1 seconds per picture, 1 picture in the "
      "playlist";
  const std::string goodTwo =
      "refresh: good answer: speed 5 (200 transition frames), 1 seconds per picture, 2 pictures in the "
      "playlist";
  EXPECT_EQ(rig.fake.journal.lines,
            (std::vector<std::string>{kUndecodableLine, good, goodTwo, kUndecodableLine}));
}

TEST_F(UnshownPicture, NameIsCutAndEscaped) {
  // The escape character, 8 plain characters and the bell make 10, so the 50 n's expected below
  // mean a cut at 60 characters. The cut comes before the escaping, which lengthens those 60 to
  // 66.
  const std::string name = "\x1b]0;owned\x07" + std::string(80, 'n') + ".png";
  rig.fake.files.remove(FeedRig::entry("bad.png"));
  rig.undecodable(name);
  rig.refreshFeed();
  turns(4);
  const auto lines = rig.fake.journal.lines;
  // The journal was not cleared after the refresh, so its lines are here too and only those about
  // pictures are counted.
  ASSERT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.starts_with("picture"); }),
            1);
  const std::string& line = lines.back();
  EXPECT_TRUE(
      line.starts_with("picture \"\\x1b]0;owned\\x07" + std::string(50, 'n') + "...\" cannot be shown: "))
      << line;
  EXPECT_LE(line.size(), 300u);
  for (const char c : line) EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << line;
}

}  // namespace
}  // namespace rvz
