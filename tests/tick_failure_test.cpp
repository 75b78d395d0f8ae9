#include <gtest/gtest.h>

#include <string>

#include "common/failures.h"
#include "feed_rig.h"
#include "startup/startup.h"

namespace rvz {
namespace {

using test::FeedRig;
using test::uniform;

constexpr Pixel kRed = rgb(200, 0, 0);
constexpr Pixel kBlue = rgb(0, 0, 200);
constexpr const char* kGoodAnswer = "OK\n12\n1\n";

enum class Where { OutsideAFetch, InsideAFetch };
enum class Spoil { UndecodablePicture, PictureOutOfMemory, IndexOverflow };

struct TickCase {
  const char* name;
  Where where;
  Spoil spoil;
};

// The rotation's tick fails, either while the thread idles or while a feed
// refresh waits for its answer; the outcome must not depend on which.
class TickFailure : public testing::TestWithParam<TickCase> {
 protected:
  TickFailure() {
    rig.picture("a.bmp", kRed);
    rig.undecodable("b.bmp");
    rig.picture("c.bmp", kBlue);
    rig.answer(kGoodAnswer);
    rig.refreshFeed();
    EXPECT_EQ(rig.lastFrame().at(0, 0), kRed);
  }

  // Delivers the next rotation tick where the case says.
  void deliverTick() {
    if (GetParam().where == Where::OutsideAFetch) {
      rig.fake.loop.advance(Milliseconds(1000));
      return;
    }
    rig.fake.http.respond = [this](const std::string&) {
      rig.fake.loop.advance(Milliseconds(1000));
      return std::string(kGoodAnswer);
    };
    rig.refreshFeed();
  }

  FeedRig rig;
};

TEST_P(TickFailure, HasTheSameOutcomeWhereverTheTickRuns) {
  if (GetParam().spoil == Spoil::IndexOverflow) {
    rig.state().playlistCount = 32767;
    rig.state().playlist.resize(32767, FeedRig::entry("a.bmp"));
    rig.state().currentIndex = 32767;
    rig.fake.pictures.pictures.clear();  // a redraw would show black if anything drew
  }
  if (GetParam().spoil == Spoil::PictureOutOfMemory) {
    rig.fake.pictures.outOfMemory.insert(FeedRig::entry("b.bmp"));
  }
  deliverTick();

  if (GetParam().spoil != Spoil::IndexOverflow) {
    // A black turn, and the rotation goes on with the next picture.
    EXPECT_EQ(rig.fake.loop.tickFailure(), nullptr);
    EXPECT_FALSE(rig.fake.loop.quitRequested());
    EXPECT_TRUE(uniform(rig.lastFrame(), kBlack));
    rig.fake.http.respond = nullptr;
    rig.fake.loop.advance(Milliseconds(1000));
    EXPECT_EQ(rig.lastFrame().at(0, 0), kBlue) << "the third picture, after the spoilt second one";
  } else {
    // The failure reaches the loop's one boundary, which ends the program;
    // no refresh has swallowed it into a black frame.
    ASSERT_NE(rig.fake.loop.tickFailure(), nullptr);
    EXPECT_THROW(std::rethrow_exception(rig.fake.loop.tickFailure()), Overflow);
    EXPECT_TRUE(rig.fake.loop.quitRequested());
    EXPECT_EQ(rig.lastFrame().at(0, 0), kRed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, TickFailure,
    testing::Values(TickCase{"UndecodableOutsideAFetch", Where::OutsideAFetch, Spoil::UndecodablePicture},
                    TickCase{"UndecodableInsideAFetch", Where::InsideAFetch, Spoil::UndecodablePicture},
                    TickCase{"OutOfMemoryOutsideAFetch", Where::OutsideAFetch, Spoil::PictureOutOfMemory},
                    TickCase{"OutOfMemoryInsideAFetch", Where::InsideAFetch, Spoil::PictureOutOfMemory},
                    TickCase{"OverflowOutsideAFetch", Where::OutsideAFetch, Spoil::IndexOverflow},
                    TickCase{"OverflowInsideAFetch", Where::InsideAFetch, Spoil::IndexOverflow}),
    [](const testing::TestParamInfo<TickCase>& p) { return p.param.name; });

// The whole program: a tick handler's failure is reported and ends it with
// status 1, whether its tick came in the main wait or inside the start-up
// fetch.
TEST(TickFailureReport, EndsTheProgramWithTheErrorReportWhereverTheTickRan) {
  for (const bool duringFetch : {false, true}) {
    fake::FakePlatform p;
    p.process.arguments = "12 0";
    p.http.respond = [&](const std::string&) {
      if (duringFetch) p.loop.advance(Milliseconds(5000));
      return std::string(kGoodAnswer);
    };
    const Timer failing = p.loop.startTimer(Milliseconds(4000), [] { throw Overflow(); });
    Startup startup(p.platform);
    EXPECT_EQ(startup.run(), 1) << duringFetch;
    EXPECT_EQ(p.windows.messages, std::vector<std::string>{"Overflow"}) << duringFetch;
  }
}

}  // namespace
}  // namespace rvz
