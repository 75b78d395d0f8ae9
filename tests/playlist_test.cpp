#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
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
constexpr const char* kGoodAnswer = "OK\n5\n10\n";

class Playlist : public testing::Test {
 protected:
  Playlist() { rig.answer(kGoodAnswer); }

  // A previous good answer's playlist, to see that a rebuild replaces it.
  void previousPlaylist() {
    rig.state().playlist = {"/gone/images/old.bmp"};
    rig.state().playlistCount = 1;
  }

  FeedRig rig;
};

TEST_F(Playlist, FilesOfTheFolderAsFullPathsWithoutSubfolders) {
  rig.picture("a.bmp", kRed);
  rig.picture("b.bmp", kBlue);
  rig.folder.write("images/old/c.bmp", "not listed");
  previousPlaylist();

  rig.readDatabase();

  EXPECT_EQ(rig.state().playlist, (Entries{rig.entry("a.bmp"), rig.entry("b.bmp")}));
  EXPECT_EQ(rig.state().playlistCount, 2);
  EXPECT_EQ(rig.lastFrame().at(0, 0), kRed);
}

TEST_F(Playlist, HiddenFileIsAnEntryThatShowsBlackInItsTurn) {
  rig.picture(".hidden.bmp", kRed);
  rig.picture("b.bmp", kBlue);

  rig.readDatabase();

  EXPECT_EQ(rig.state().playlist, (Entries{rig.entry(".hidden.bmp"), rig.entry("b.bmp")}));
  EXPECT_TRUE(uniform(rig.lastFrame(), kBlack)) << "the hidden entry at index 0 counts as missing";
}

TEST_F(Playlist, OrderIgnoresCaseSoOperatorsCanNumberTheirPictures) {
  rig.picture("b-second.bmp", kRed);
  rig.picture("A-first.bmp", kGreen);
  rig.picture("C-third.bmp", kBlue);

  rig.readDatabase();

  EXPECT_EQ(rig.state().playlist,
            (Entries{rig.entry("A-first.bmp"), rig.entry("b-second.bmp"), rig.entry("C-third.bmp")}));
  EXPECT_EQ(rig.lastFrame().at(0, 0), kGreen);
}

TEST_F(Playlist, EmptyFolderGivesAnEmptyPlaylistAndBlack) {
  rig.folder.makeFolder("images");
  previousPlaylist();

  rig.readDatabase();

  EXPECT_EQ(rig.state().playlist, Entries{});
  EXPECT_EQ(rig.state().playlistCount, 0);
  EXPECT_EQ(rig.state().transitionFrames, 200);
  EXPECT_TRUE(uniform(rig.lastFrame(), kBlack));
}

TEST_F(Playlist, MissingFolderEmptiesThePlaylistAndKeepsTheNewSettings) {
  previousPlaylist();

  rig.readDatabase();

  EXPECT_EQ(rig.state().playlist, Entries{});
  EXPECT_EQ(rig.state().playlistCount, 0);
  EXPECT_EQ(rig.state().transitionFrames, 200);
  EXPECT_EQ(rig.state().secondsPerPicture, 10);
  EXPECT_TRUE(uniform(rig.lastFrame(), kBlack));
}

TEST_F(Playlist, ImagesThatIsNoFolderCountsAsMissing) {
  rig.folder.write("images", "a file where the folder should be");
  previousPlaylist();

  rig.readDatabase();

  EXPECT_EQ(rig.state().playlistCount, 0);
  EXPECT_TRUE(rig.state().playlist.empty());
  EXPECT_TRUE(uniform(rig.lastFrame(), kBlack));
}

TEST_F(Playlist, CurrentIndexBeyondTheNewListDrawsEntryZero) {
  rig.picture("a.bmp", kRed);
  rig.picture("b.bmp", kBlue);
  rig.state().currentIndex = 4;
  rig.state().secondsShown = 6;

  rig.readDatabase();

  EXPECT_EQ(rig.state().currentIndex, 0);
  EXPECT_EQ(rig.state().secondsShown, 6) << "the redraw keeps the time already shown";
  EXPECT_EQ(rig.lastFrame().at(0, 0), kRed);
}

TEST_F(Playlist, CurrentIndexWithinTheNewListDrawsThatEntryAgain) {
  rig.picture("a.bmp", kRed);
  rig.picture("b.bmp", kGreen);
  rig.picture("c.bmp", kBlue);
  rig.state().currentIndex = 1;

  rig.readDatabase();

  EXPECT_EQ(rig.state().currentIndex, 1);
  EXPECT_EQ(rig.lastFrame().at(0, 0), kGreen);
}

TEST_F(Playlist, NonPictureAtCurrentIndexShowsBlackAndKeepsTheNewList) {
  rig.picture("a.bmp", kRed);
  rig.folder.write("images/b.txt", "this is not a picture");
  rig.state().currentIndex = 1;
  rig.readDatabase();
  ASSERT_FALSE(rig.window().frames.empty());

  EXPECT_EQ(rig.state().playlist, (Entries{rig.entry("a.bmp"), rig.entry("b.txt")}));
  EXPECT_EQ(rig.state().playlistCount, 2);
  EXPECT_EQ(rig.state().currentIndex, 1);
  EXPECT_TRUE(uniform(rig.lastFrame(), kBlack));
}

TEST_F(Playlist, The32768thFileOverflowsAndTheFirst32767Stay) {
  const std::filesystem::path images = rig.folder.makeFolder("images");
  for (int i = 0; i < 32768; ++i) std::ofstream(images / ("f" + std::to_string(100000 + i)));

  rig.readDatabase();

  EXPECT_EQ(rig.state().playlistCount, 32767);
  ASSERT_EQ(rig.state().playlist.size(), 32767u);
  EXPECT_EQ(rig.state().playlist.front(), rig.entry("f100000"));
  EXPECT_EQ(rig.state().playlist.back(), rig.entry("f132766"));
  EXPECT_TRUE(uniform(rig.lastFrame(), kBlack));
}

}  // namespace
}  // namespace rvz
