#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/failures.h"
#include "feed_rig.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;
using test::FeedRig;
using test::uniform;

constexpr Milliseconds kTick = 30s;

class RefreshSchedule : public testing::Test {
 protected:
  // Every request is answered well and its moment noted.
  RefreshSchedule() {
    rig.picture("red.bmp", rgb(255, 0, 0));
    rig.fake.http.respond = [this](const std::string&) {
      requestTimes.push_back(rig.fake.loop.now());
      return std::string("OK\n5\n10\n");
    };
  }

  Int16 refreshTicks() { return DisplayWindowProbe::refreshTicks(rig.display); }

  FeedRig rig;
  std::vector<Instant> requestTimes;
};

TEST_F(RefreshSchedule, SetDisplayStoresThePointRefreshesAndPresents) {
  rig.fake.http.respond = nullptr;  // a failing request still ends in a present
  const std::size_t framesBefore = rig.window().frames.size();

  rig.display.setDisplayPoint(-1);

  EXPECT_EQ(rig.state().pointId, -1);
  ASSERT_EQ(rig.fake.http.urls.size(), 1u);
  EXPECT_TRUE(rig.fake.http.urls[0].ends_with("PointID=-1"));
  EXPECT_EQ(rig.window().frames.size(), framesBefore + 2) << "the black frame, then the final present";
  EXPECT_EQ(refreshTicks(), 0);
}

TEST_F(RefreshSchedule, RefreshesOnTheFirstTickAndEvery120thAfter) {
  struct Checkpoint {
    int tick;
    std::size_t requests;
    Int16 refreshTicks;
  };
  const Checkpoint checkpoints[] = {{1, 2, 1},   {2, 2, 2},   {119, 2, 119},
                                    {120, 2, 0}, {121, 3, 1}, {241, 4, 1}};
  rig.display.setDisplayPoint(3);
  ASSERT_EQ(requestTimes.size(), 1u);

  int tick = 0;
  for (const Checkpoint& c : checkpoints) {
    while (tick < c.tick) {
      rig.fake.loop.advance(kTick);
      ++tick;
    }
    EXPECT_EQ(requestTimes.size(), c.requests) << "after tick " << c.tick;
    EXPECT_EQ(refreshTicks(), c.refreshTicks) << "after tick " << c.tick;
  }
  EXPECT_EQ(requestTimes, (std::vector<Instant>{0s, 30s, 3630s, 7230s}));
}

TEST_F(RefreshSchedule, RefreshDueWhileOneWaitsIsSkippedButItsTickCounts) {
  rig.state().secondsPerPicture = 100;
  rig.fake.http.respond = [this](const std::string&) {
    requestTimes.push_back(rig.fake.loop.now());
    if (requestTimes.size() == 1) rig.fake.loop.advance(40s);  // a slow server: ticks come meanwhile
    return std::string("OK\n5\n10\n");
  };

  rig.display.setDisplayPoint(3);

  EXPECT_EQ(requestTimes, std::vector<Instant>{0s}) << "tick 1 fell due during the wait";
  EXPECT_EQ(refreshTicks(), 1);
  EXPECT_EQ(rig.state().secondsShown, 40) << "the rotation kept counting during the wait";
  EXPECT_EQ(rig.state().transitionFrames, 200);

  rig.fake.loop.advance(3630s - 40s);
  EXPECT_EQ(requestTimes, (std::vector<Instant>{0s, 3630s}));
}

TEST_F(RefreshSchedule, ServerDownUntilTheHourlyRefreshKeepsTheWindowBlack) {
  rig.fake.http.respond = [this](const std::string&) -> std::string {
    requestTimes.push_back(rig.fake.loop.now());
    if (rig.fake.loop.now() < 3630s) throw FetchFailure("Connection refused");
    return "OK\n5\n10\n";
  };
  rig.display.setDisplayPoint(3);

  rig.fake.loop.advance(3629s);
  EXPECT_EQ(requestTimes, (std::vector<Instant>{0s, 30s}));
  EXPECT_EQ(rig.state().playlistCount, 0);
  EXPECT_TRUE(uniform(rig.lastFrame(), kBlack));

  rig.fake.loop.advance(1s);
  EXPECT_EQ(rig.state().playlistCount, 1);
  EXPECT_EQ(rig.lastFrame().at(0, 0), rgb(255, 0, 0));
}

}  // namespace
}  // namespace rvz
