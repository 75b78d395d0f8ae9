#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/failures.h"
#include "platform/event_loop.h"

namespace rvz::test {

// The path of the program's feed request, as the test servers answer it.
inline constexpr const char* kFeedPath = "/tabs/ruvuzavizer_display.php?SubAction=Display&PointID=-3";

// The request heads in the text the test feed server records (see
// tests/feed_server.py, --record), each its request line and headers.
inline std::vector<std::string> recordedRequests(const std::string& recorded) {
  std::vector<std::string> heads;
  for (std::size_t begin = 0; begin < recorded.size();) {
    const std::size_t end = recorded.find("\n\n", begin);
    if (end == std::string::npos) break;
    heads.push_back(recorded.substr(begin, end + 1 - begin));
    begin = end + 2;
  }
  return heads;
}

// The message of the FetchFailure that `request` ends in; nothing when it succeeds.
inline std::optional<std::string> failureOf(const std::function<void()>& request) {
  try {
    request();
  } catch (const FetchFailure& failure) {
    return failure.what();
  }
  return std::nullopt;
}

// Checks that a 100 ms timer on `loop` ticks at least `minTicks` times while
// `fetch` takes a path the server answers after 1.5 s, and only then.
inline void expectTicksDuringASlowFetch(EventLoop& loop,
                                        const std::function<std::string(const std::string&)>& fetch,
                                        std::size_t minTicks) {
  using namespace std::chrono_literals;
  std::vector<Instant> ticks;
  const Timer timer = loop.startTimer(100ms, [&] { ticks.push_back(loop.now()); });
  const Instant start = loop.now();

  EXPECT_EQ(fetch(std::string("/slow/1500") + kFeedPath), "OK\n5\n10\n");

  const Instant end = loop.now();
  EXPECT_GE(end - start, 1500ms);
  ASSERT_GE(ticks.size(), minTicks) << "ticks were held back during the fetch";
  for (const Instant tick : ticks) {
    EXPECT_GT(tick, start);
    EXPECT_LE(tick, end);
  }
}

}  // namespace rvz::test
