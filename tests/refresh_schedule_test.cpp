#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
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
constexpr const char* kGoodLine =
    "refresh: good answer: speed 5 (200 transition frames), 10 seconds per picture, 1 picture in the "
    "playlist";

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

  FeedRig rig;
  std::vector<Instant> requestTimes;
};

TEST_F(RefreshSchedule, SetDisplayStoresThePointRefreshesAndPresents) {
  rig.fake.http.respond = nullptr;  // a failing request still ends in a present
  const std::size_t framesBefore = rig.window().frames.size();

  rig.display.setDisplayPoint(-1);

  ASSERT_EQ(rig.fake.http.urls.size(), 1u);
  EXPECT_TRUE(rig.fake.http.urls[0].ends_with("PointID=-1"));
  EXPECT_EQ(rig.window().frames.size(), framesBefore + 2) << "the black frame, then the final present";

  // The refresh counted no tick: the next comes with the first one.
  rig.fake.http.respond = [this](const std::string& url) {
    requestTimes.push_back(rig.fake.loop.now());
    EXPECT_TRUE(url.ends_with("PointID=-1"));
    return std::string("OK\n5\n10\n");
  };
  rig.fake.loop.advance(kTick);
  EXPECT_EQ(requestTimes, std::vector<Instant>{30s});
}

TEST_F(RefreshSchedule, RefreshesOnTheFirstTickAndEvery120thAfter) {
  struct Checkpoint {
    int tick;
    std::size_t requests;
  };
  const Checkpoint checkpoints[] = {{1, 2}, {2, 2}, {119, 2}, {120, 2}, {121, 3}, {240, 3}, {241, 4}};
  rig.display.setDisplayPoint(3);
  ASSERT_EQ(requestTimes.size(), 1u);

  int tick = 0;
  for (const Checkpoint& c : checkpoints) {
    while (tick < c.tick) {
      rig.fake.loop.advance(kTick);
      ++tick;
    }
    EXPECT_EQ(requestTimes.size(), c.requests) << "after tick " << c.tick;
  }
  EXPECT_EQ(requestTimes, (std::vector<Instant>{0s, 30s, 3630s, 7230s}));
}

// The first refresh's answer takes 40 s, so tick 1 falls due while it waits.
struct SlowFirstAnswerCase {
  const char* name;
  bool firstFails;
};

class SlowFirstAnswer : public RefreshSchedule, public testing::WithParamInterface<SlowFirstAnswerCase> {};

TEST_P(SlowFirstAnswer, RefreshThatFellDueIsMadeOnceRightAfterIt) {
  rig.state().secondsPerPicture = 100;
  rig.fake.http.respond = [this](const std::string&) -> std::string {
    requestTimes.push_back(rig.fake.loop.now());
    if (requestTimes.size() == 1) {
      rig.fake.loop.advance(40s);  // a slow network at boot: ticks come meanwhile
      if (GetParam().firstFails) throw FetchFailure("Operation timed out");
    }
    return "OK\n5\n10\n";
  };

  rig.display.setDisplayPoint(3);
  EXPECT_EQ(requestTimes, std::vector<Instant>{0s}) << "no second fetch stacked on the waiting one";
  const std::string first = GetParam().firstFails ? "refresh failed: Operation timed out" : kGoodLine;
  EXPECT_EQ(rig.fake.journal.lines, std::vector<std::string>{first});

  // The refresh that fell due comes as soon as the thread is back in its
  // event loop, and only once.
  const std::size_t framesBefore = rig.window().frames.size();
  rig.fake.loop.advance(1s);
  ASSERT_EQ(requestTimes.size(), 2u);
  EXPECT_GE(requestTimes[1], 40s);
  EXPECT_LT(requestTimes[1], 40s + Milliseconds(10));
  EXPECT_EQ(rig.fake.journal.lines, (std::vector<std::string>{first, kGoodLine}));
  EXPECT_EQ(rig.lastFrame().at(0, 0), rgb(255, 0, 0));
  // The rotation kept counting during the wait: 41 seconds shown, so the
  // tick at 41 s slides the next picture in (200 frames) after the redraw.
  EXPECT_EQ(rig.window().frames.size() - framesBefore, 1u + 200u);

  // The schedule itself is unchanged: the next refresh comes with tick 121.
  rig.fake.loop.advance(3629s - 41s);
  EXPECT_EQ(requestTimes.size(), 2u);
  rig.fake.loop.advance(1s);
  ASSERT_EQ(requestTimes.size(), 3u);
  EXPECT_EQ(requestTimes[2], 3630s);
}

INSTANTIATE_TEST_SUITE_P(FirstAnswer, SlowFirstAnswer,
                         testing::Values(SlowFirstAnswerCase{"Fails", true},
                                         SlowFirstAnswerCase{"Succeeds", false}),
                         [](const testing::TestParamInfo<SlowFirstAnswerCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(RefreshSchedule, RefreshThatFellDueIsDroppedWhenTheProgramEndsDuringTheWait) {
  rig.fake.http.respond = [this](const std::string&) {
    requestTimes.push_back(rig.fake.loop.now());
    rig.fake.loop.advance(40s);
    rig.fake.loop.requestTermination();
    return std::string("OK\n5\n10\n");
  };
  rig.display.setDisplayPoint(3);
  rig.fake.http.respond = nullptr;
  rig.fake.loop.advance(1s);
  EXPECT_EQ(requestTimes, std::vector<Instant>{0s});
  EXPECT_EQ(rig.fake.http.urls.size(), 1u);
}

// What the server gives before the good answers begin, from which moment
// they begin, and the requests that follow up to the second hourly refresh.
struct LateServerCase {
  const char* name;
  const char* before;  // null: the connection fails
  Instant goodFrom;
  std::vector<Instant> requests;
};

void PrintTo(const LateServerCase& c, std::ostream* os) { *os << c.name; }

class LateServer : public RefreshSchedule, public testing::WithParamInterface<LateServerCase> {};

TEST_P(LateServer, IsAskedAgainEveryTickUntilItsFirstGoodAnswerThenHourly) {
  const LateServerCase& c = GetParam();
  rig.fake.http.respond = [&](const std::string&) -> std::string {
    requestTimes.push_back(rig.fake.loop.now());
    if (rig.fake.loop.now() >= c.goodFrom) return "OK\n5\n10\n";
    if (c.before == nullptr) throw FetchFailure("Connection refused");
    return c.before;
  };
  rig.display.setDisplayPoint(3);
  rig.fake.loop.advance(7230s);
  EXPECT_EQ(requestTimes, c.requests);
  EXPECT_EQ(rig.fake.journal.lines.back(), kGoodLine);
  EXPECT_EQ(rig.lastFrame().at(0, 0), rgb(255, 0, 0));
}

INSTANTIATE_TEST_SUITE_P(Table, LateServer,
                         testing::Values(
                             // The network comes up a minute and a half after the program.
                             LateServerCase{"Unreachable", nullptr, 90s, {0s, 30s, 60s, 90s, 3630s, 7230s}},
                             LateServerCase{"Refusing", "NO\n", 61s, {0s, 30s, 60s, 90s, 3630s, 7230s}},
                             LateServerCase{"BadAnswer", "OK\nx\n", 30s, {0s, 30s, 3630s, 7230s}},
                             // Ticks 120 and 121 are retries like any other until the first good answer.
                             LateServerCase{"ForAnHour", nullptr, 3630s,
                                            [] {
                                              std::vector<Instant> every;
                                              for (Instant at = 0s; at <= 3630s; at += 30s)
                                                every.push_back(at);
                                              every.push_back(7230s);
                                              return every;
                                            }()}),
                         [](const testing::TestParamInfo<LateServerCase>& param) {
                           return std::string(param.param.name);
                         });

TEST_F(RefreshSchedule, FailureAfterAGoodAnswerWaitsForTheHourlyRefresh) {
  rig.fake.http.respond = [this](const std::string&) -> std::string {
    requestTimes.push_back(rig.fake.loop.now());
    if (requestTimes.size() > 1 && rig.fake.loop.now() < 3630s) throw FetchFailure("Connection refused");
    return "OK\n5\n10\n";
  };
  rig.display.setDisplayPoint(3);
  rig.fake.loop.advance(3629s);
  EXPECT_EQ(requestTimes, (std::vector<Instant>{0s, 30s}));
  // The rotation goes on with the start-up playlist.
  EXPECT_EQ(rig.lastFrame().at(0, 0), rgb(255, 0, 0));
  rig.fake.loop.advance(1s);
  EXPECT_EQ(requestTimes, (std::vector<Instant>{0s, 30s, 3630s}));
}

TEST_F(RefreshSchedule, GoodAnswerWithAnEmptyFolderEndsTheRetries) {
  rig.fake.files.remove(FeedRig::entry("red.bmp"));
  rig.display.setDisplayPoint(3);
  rig.fake.loop.advance(3629s);
  EXPECT_EQ(requestTimes, (std::vector<Instant>{0s, 30s}));
  EXPECT_EQ(
      rig.fake.journal.lines.back(),
      "refresh: good answer: speed 5 (200 transition frames), 10 seconds per picture, 0 pictures in the "
      "playlist");
}

}  // namespace
}  // namespace rvz
