/*
 * Checks how a good feed answer turns the images folder into a playlist and what the window then
 * shows. Each test fills the rig's fake folder, sometimes presets the state as an earlier answer
 * would have left it, calls `refreshFeed`, and steps the rotation with `nextChange`. Results are
 * read from the frames, the loaded paths, the journal and the state. Solid colours identify the
 * pictures, so one pixel tells which entry is on screen.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed_rig.h"

namespace rvz {
namespace {

using test::FeedRig;
using test::uniform;
using Entries = std::vector<std::string>;

constexpr Pixel kRed = rgb(255, 0, 0);
constexpr Pixel kGreen = rgb(0, 255, 0);
constexpr Pixel kBlue = rgb(0, 0, 255);
// The second line is the speed, which gives 200 transition frames, and the third the seconds per
// picture.
constexpr const char* kGoodAnswer = "OK\n5\n10\n";

class Playlist : public testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, so each starts with this answer in place and a
  // rig of its own.
  Playlist() { rig.answer(kGoodAnswer); }

  // A previous good answer's playlist, to see that a rebuild replaces it.
  void previousPlaylist() {
    // The list and its count are separate fields and have to be set together.
    rig.state().playlist = {"/gone/images/old.bmp"};
    rig.state().playlistCount = 1;
  }

  // The files the window loaded, in order.
  Entries loaded() const {
    Entries paths;
    // Each record's first member is the path. Hidden entries leave no record, so this can be
    // shorter than the list of turns.
    for (const auto& load : rig.fake.pictures.loads) paths.push_back(load.first);
    return paths;
  }

  FeedRig rig;
};

TEST_F(Playlist, FilesOfTheFolderAsFullPathsWithoutSubfolders) {
  rig.picture("a.bmp", kRed);
  rig.picture("b.bmp", kBlue);
  // The subfolder's picture must not appear: with it, the second change would load a third entry
  // instead of returning to the first.
  rig.fake.files.addFolder(rig.entry("old"));
  rig.picture("old/c.bmp", kGreen);
  previousPlaylist();

  rig.refreshFeed();
  rig.nextChange();
  rig.nextChange();

  // Two entries, shown in turn from the first.
  EXPECT_EQ(loaded(), (Entries{rig.entry("a.bmp"), rig.entry("b.bmp"), rig.entry("a.bmp")}));
  EXPECT_EQ(rig.lastFrame().at(0, 0), kRed);
}

TEST_F(Playlist, HiddenFileIsAnEntryThatShowsBlackInItsTurn) {
  // The hidden file keeps its place in the rotation but is never loaded, so `b.bmp` is the only
  // load in three turns.
  rig.picture("a-hidden.bmp", kRed, 4, 3, {/*hidden=*/true, false});
  rig.picture("b.bmp", kBlue);

  rig.refreshFeed();
  EXPECT_TRUE(uniform(rig.lastFrame(), kBlack)) << "the hidden entry at index 0 counts as missing";
  rig.nextChange();
  EXPECT_EQ(rig.lastFrame().at(0, 0), kBlue);
  rig.nextChange();
  EXPECT_TRUE(uniform(rig.lastFrame(), kBlack)) << "the hidden entry's turn again";
  EXPECT_EQ(loaded(), (Entries{rig.entry("b.bmp")}));
}

TEST_F(Playlist, EntriesComeInTheListingsOrder) {
  // Added out of order on purpose: the colours must follow the names, not the order of adding.
  rig.picture("2-second.bmp", kRed);
  rig.picture("1-first.bmp", kGreen);
  rig.picture("3-third.bmp", kBlue);

  rig.refreshFeed();

  std::vector<Pixel> shown{rig.lastFrame().at(0, 0)};
  for (int change = 0; change < 2; ++change) {
    // Each picture stays for the full ten seconds of the answer.
    ASSERT_EQ(rig.nextChange().seconds, 10);
    shown.push_back(rig.lastFrame().at(0, 0));
  }
  EXPECT_EQ(shown, (std::vector<Pixel>{kGreen, kRed, kBlue}));
}

TEST_F(Playlist, EmptyFolderGivesAnEmptyPlaylistAndBlack) {
  // Creates the folder without files, unlike the next test, where there is no folder at all.
  rig.imagesFolder();
  previousPlaylist();

  rig.refreshFeed();

  EXPECT_EQ(rig.fake.journal.lines,
            std::vector<std::string>{"refresh: good answer: speed 5 (200 transition frames), 10 seconds per "
                                     "picture, 0 pictures in the playlist"});
  EXPECT_TRUE(uniform(rig.lastFrame(), kBlack));
}

TEST_F(Playlist, MissingFolderEmptiesThePlaylistAndKeepsTheNewSettings) {
  previousPlaylist();

  rig.refreshFeed();

  EXPECT_EQ(rig.state().playlist, Entries{});
  EXPECT_EQ(rig.state().playlistCount, 0);
  // The answer's settings take effect even though the folder could not be listed.
  EXPECT_EQ(rig.state().transitionFrames, 200);
  EXPECT_EQ(rig.state().secondsPerPicture, 10);
  EXPECT_TRUE(uniform(rig.lastFrame(), kBlack));
}

TEST_F(Playlist, UnreadableFolderCountsAsMissing) {
  rig.picture("a.bmp", kRed);
  // An empty name gives the path of the images folder itself.
  rig.fake.files.unreadable.insert(rig.entry(""));
  previousPlaylist();

  rig.refreshFeed();

  EXPECT_EQ(rig.state().playlistCount, 0);
  EXPECT_TRUE(rig.state().playlist.empty());
  EXPECT_TRUE(uniform(rig.lastFrame(), kBlack));
}

TEST_F(Playlist, CurrentIndexBeyondTheNewListDrawsEntryZero) {
  rig.picture("a.bmp", kRed);
  rig.picture("b.bmp", kBlue);
  // Index 4 does not exist in a list of two, so entry 0 is drawn. Six of the ten seconds have
  // passed already, which leaves four until the change.
  rig.state().currentIndex = 4;
  rig.state().secondsShown = 6;

  rig.refreshFeed();

  EXPECT_EQ(rig.lastFrame().at(0, 0), kRed);
  EXPECT_EQ(rig.nextChange().seconds, 4) << "the redraw keeps the time already shown";
  EXPECT_EQ(rig.lastFrame().at(0, 0), kBlue) << "the rotation goes on from entry 0";
}

TEST_F(Playlist, CurrentIndexWithinTheNewListDrawsThatEntryAgain) {
  rig.picture("a.bmp", kRed);
  rig.picture("b.bmp", kGreen);
  rig.picture("c.bmp", kBlue);
  // Index 1 exists in the new list, so the refresh does not send the rotation back to the start.
  rig.state().currentIndex = 1;

  rig.refreshFeed();

  EXPECT_EQ(rig.lastFrame().at(0, 0), kGreen);
  rig.nextChange();
  EXPECT_EQ(rig.lastFrame().at(0, 0), kBlue) << "the rotation goes on from entry 1";
}

TEST_F(Playlist, NonPictureAtCurrentIndexShowsBlackAndKeepsTheNewList) {
  rig.picture("a.bmp", kRed);
  rig.undecodable("b.txt");
  rig.state().currentIndex = 1;
  rig.refreshFeed();
  // Stops here if nothing was drawn, since the checks below look at the last frame.
  ASSERT_FALSE(rig.window().frames.empty());

  EXPECT_TRUE(uniform(rig.lastFrame(), kBlack));
  EXPECT_EQ(
      rig.fake.journal.lines,
      (Entries{"refresh: good answer: speed 5 (200 transition frames), 10 seconds per picture, 2 pictures "
               "in the playlist",
               "picture \"b.txt\" cannot be shown: Invalid picture: b.txt"}));
  rig.nextChange();
  EXPECT_EQ(rig.lastFrame().at(0, 0), kRed) << "after entry 1 of 2 comes entry 0";
}

TEST_F(Playlist, The32768thFileOverflowsAndTheFirst32767Stay) {
  // Starting at 100000 gives all names the same length, so their order as text is their order as
  // numbers; the last one is f132767.
  for (int i = 0; i < 32768; ++i) rig.undecodable("f" + std::to_string(100000 + i));

  rig.refreshFeed();

  // The overflow is the only line: no entry is reported as impossible to show, although none of
  // these files can be decoded.
  EXPECT_EQ(rig.fake.journal.lines, Entries{"refresh failed: the images folder: Overflow"});
  EXPECT_EQ(rig.state().playlistCount, 32767);
  ASSERT_EQ(rig.state().playlist.size(), 32767u);
  EXPECT_EQ(rig.state().playlist.front(), rig.entry("f100000"));
  // The 32767th name, 100000 + 32766; the file after it is the one that overflowed.
  EXPECT_EQ(rig.state().playlist.back(), rig.entry("f132766"));
  EXPECT_TRUE(uniform(rig.lastFrame(), kBlack));
}

}  // namespace
}  // namespace rvz
