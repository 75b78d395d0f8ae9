/*
 * Checks how a feed answer is cut into lines and what a refresh does with it. The first tests call
 * FeedAnswer directly; the others run whole refreshes through FeedRig, which supplies the picture
 * folder, the HTTP answer and the clock of picture changes. A refresh is judged by its traces: the
 * frames the window got, the journal line, and the time, frame count and colour of the next
 * picture change. Most of them start from a good answer, so that a later failure has settings and
 * a playlist to keep.
 */
#include "feed/feed_answer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "feed/refresh_failure.h"
#include "feed_rig.h"

namespace rvz {
namespace {

using test::FeedRig;
using test::uniform;

constexpr Pixel kRed = rgb(255, 0, 0);
constexpr Pixel kGreen = rgb(0, 255, 0);

// Each line feed ends one line and begins another, so a final one leaves an empty last line and
// "\n" alone gives two. The empty body is the exception with no lines at all. A carriage return
// stays part of its line, which is why "OK\r" is later refused as a status.
TEST(FeedAnswerLines, CutAtLineFeedsOnly) {
  struct Case {
    std::string body;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", {}},
      {"OK", {"OK"}},
      {"\n", {"", ""}},
      {"OK\n5\n10\n", {"OK", "5", "10", ""}},
      {"OK\n\n10", {"OK", "", "10"}},
      {"OK\r\n5\r\n", {"OK\r", "5\r", ""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FeedAnswer(c.body).lines(), c.lines) << testing::PrintToString(c.body);
}

TEST(FeedAnswerLines, EmptyBodyHasNoStatusLine) {
  // Caught by hand so that the message can be compared as well; an exception of another type
  // escapes and fails the test.
  try {
    (void)FeedAnswer("").accepted();
    ADD_FAILURE() << "an empty answer was taken";
  } catch (const RefreshFailure& failure) {
    EXPECT_STREQ(failure.what(), "the answer is empty");
  }
}

// What a refresh leaves behind, after a good answer that put 350 frames,
// 7 seconds and the playlist [red] in force and red on screen, and a green
// picture added to the folder since.
enum class Outcome {
  Applied,     // both settings, the new playlist [green, red], green drawn
  Refused,     // nothing changed, black frame
  FramesOnly,  // the new transitionFrames only, black frame
};

// One answer body and the settings expected after it. The defaults 350 and 7 are what the first
// good answer put in force, so a refused row can leave them out.
struct AnswerCase {
  const char* name;
  std::string body;
  Outcome outcome;
  Int16 transitionFrames = 350;
  Int16 secondsPerPicture = 7;
};

class FeedAnswerRefresh : public testing::TestWithParam<AnswerCase> {};

TEST_P(FeedAnswerRefresh, PutsInForceWhatTheTableSays) {
  const AnswerCase& c = GetParam();
  FeedRig rig;
  rig.picture("red.bmp", kRed);
  rig.answer("OK\n0\n7\n");
  rig.refreshFeed();
  ASSERT_EQ(rig.lastFrame().at(0, 0), kRed);
  // Added only after the first refresh, so green can appear only if the second refresh rebuilt the
  // playlist.
  rig.picture("green.bmp", kGreen);

  // Counted just before the second refresh, so that the checks below see its frame and its journal
  // line alone.
  const std::size_t framesBefore = rig.window().frames.size();
  const std::size_t linesBefore = rig.fake.journal.lines.size();
  rig.answer(c.body);
  rig.refreshFeed();

  EXPECT_EQ(rig.window().frames.size(), framesBefore + 1) << "one frame, drawn or black";
  ASSERT_EQ(rig.fake.journal.lines.size(), linesBefore + 1);
  const std::string& line = rig.fake.journal.lines.back();
  if (c.outcome == Outcome::Applied) {
    // The settings and the new playlist [green, red] from its first entry.
    EXPECT_TRUE(line.ends_with(" (" + std::to_string(c.transitionFrames) + " transition frames), " +
                               std::to_string(c.secondsPerPicture) +
                               " seconds per picture, 2 pictures in the playlist"))
        << line;
    EXPECT_EQ(rig.lastFrame().at(0, 0), kGreen);
    // Moving on from green has to bring red, which proves the order of the new playlist and not
    // just its length.
    ASSERT_NE(rig.nextChange().frames, 0u);
    EXPECT_EQ(rig.lastFrame().at(0, 0), kRed);
  } else {
    // The first answer's 7 seconds and playlist [red] stay in force, and
    // its 350 frames unless line 1 was applied before the failure.
    EXPECT_FALSE(line.starts_with("refresh: good answer")) << line;
    EXPECT_TRUE(uniform(rig.lastFrame(), kBlack));
    // Two changes in a row, because a playlist of [red] comes round to red both times, while one
    // that had taken in green would show it in one of them.
    for (int change = 0; change < 2; ++change) {
      EXPECT_EQ(rig.nextChange(), (FeedRig::Change{7, static_cast<std::size_t>(c.transitionFrames)}));
      EXPECT_EQ(rig.lastFrame().at(0, 0), kRed);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, FeedAnswerRefresh,
    testing::Values(AnswerCase{"Good", "OK\n5\n10", Outcome::Applied, 200, 10},
                    AnswerCase{"GoodWithFinalLineFeed", "OK\n5\n10\n", Outcome::Applied, 200, 10},
                    AnswerCase{"GoodWithFurtherLines", "OK\n5\n10\nnext\n\nmore", Outcome::Applied, 200, 10},
                    AnswerCase{"CarriageReturnLineEnds", "OK\r\n5\r\n10\r\n", Outcome::Refused},
                    AnswerCase{"LowerCase", "ok\n5\n10", Outcome::Refused},
                    AnswerCase{"MixedCase", "Ok\n5\n10", Outcome::Refused},
                    AnswerCase{"BlankBeforeOk", " OK\n5\n10", Outcome::Refused},
                    AnswerCase{"BlankAfterOk", "OK \n5\n10", Outcome::Refused},
                    AnswerCase{"ErrorPage", "<html><body>Not Found</body></html>\n", Outcome::Refused},
                    AnswerCase{"EmptyBody", "", Outcome::Refused},
                    AnswerCase{"OnlyOk", "OK", Outcome::Refused},
                    AnswerCase{"OkAndLineFeed", "OK\n", Outcome::Refused},
                    AnswerCase{"NoLineTwo", "OK\n5", Outcome::FramesOnly, 200},
                    AnswerCase{"EmptyLineTwo", "OK\n5\n", Outcome::FramesOnly, 200},
                    AnswerCase{"LineTwoNotANumber", "OK\n5\nten", Outcome::FramesOnly, 200},
                    AnswerCase{"LineTwoBeyond16Bits", "OK\n5\n32768", Outcome::FramesOnly, 200},
                    AnswerCase{"BinaryAfterLineTwo", "OK\n5\n10\n\xff\xfe\x01binary", Outcome::Applied, 200,
                               10},
                    AnswerCase{"PlusSign", "OK\n+5\n+10", Outcome::Applied, 200, 10},
                    AnswerCase{"FractionRoundsHalfToEven", "OK\n2.5\n9.5", Outcome::Applied, 290, 10},
                    AnswerCase{"BlanksAroundNumbers", "OK\n  3 \n 10  \n", Outcome::Applied, 260, 10},
                    AnswerCase{"SpeedZero", "OK\n0\n10", Outcome::Applied, 350, 10},
                    AnswerCase{"Speed11", "OK\n11\n10", Outcome::Applied, 20, 10},
                    AnswerCase{"Speed12", "OK\n12\n10", Outcome::Applied, -10, 10},
                    AnswerCase{"Speed1092", "OK\n1092\n10", Outcome::Applied, -32410, 10},
                    AnswerCase{"Speed1093", "OK\n1093\n10", Outcome::Refused},
                    AnswerCase{"SpeedMinus1080", "OK\n-1080\n10", Outcome::Applied, 32750, 10},
                    AnswerCase{"SpeedMinus1081", "OK\n-1081\n10", Outcome::Refused},
                    AnswerCase{"SpeedBeyond16Bits", "OK\n40000\n10", Outcome::Refused},
                    AnswerCase{"SpeedNotANumber", "OK\nfast\n10", Outcome::Refused},
                    AnswerCase{"EmptyLineOne", "OK\n\n10", Outcome::Refused},
                    AnswerCase{"ZeroSeconds", "OK\n5\n0", Outcome::Applied, 200, 0},
                    AnswerCase{"NegativeSeconds", "OK\n5\n-4", Outcome::Applied, 200, -4}),
    [](const testing::TestParamInfo<AnswerCase>& param) { return std::string(param.param.name); });

TEST(FeedAnswerRefresh, FailedRequestChangesNothingAndShowsBlack) {
  FeedRig rig;
  rig.picture("red.bmp", kRed);
  rig.answer("OK\n0\n7\n");
  rig.refreshFeed();
  ASSERT_EQ(rig.lastFrame().at(0, 0), kRed);

  rig.fake.http.respond = nullptr;  // the fake's request now fails
  rig.refreshFeed();

  EXPECT_TRUE(uniform(rig.lastFrame(), kBlack));
  // The first answer's 7 seconds, 350 frames and playlist stay in force.
  EXPECT_EQ(rig.nextChange(), (FeedRig::Change{7, 350}));
  EXPECT_EQ(rig.lastFrame().at(0, 0), kRed);
}

TEST(FeedAnswerRefresh, KeepsSecondsShownAndTouchesNothingBeforeTheAnswer) {
  FeedRig rig;
  rig.picture("red.bmp", kRed);
  // Set before the refresh so that the wait left afterwards, 10 - 3 = 7 seconds, shows whether the
  // count was kept.
  rig.state().secondsShown = 3;
  DisplayState during;
  // Runs while the request is under way, so the copy holds the state as it stood before any answer
  // arrived.
  rig.fake.http.respond = [&](const std::string&) {
    during = rig.state();
    return std::string("OK\n5\n10\n");
  };
  rig.refreshFeed();

  EXPECT_EQ(during.transitionFrames, 0);
  EXPECT_EQ(during.secondsPerPicture, 0);
  EXPECT_EQ(during.playlistCount, 0);
  // The 3 seconds already shown count towards the answer's 10, and its 200
  // frames slide the next picture in.
  EXPECT_EQ(rig.nextChange(), (FeedRig::Change{7, 200}));
}

}  // namespace
}  // namespace rvz
