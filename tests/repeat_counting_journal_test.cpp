#include "platform/repeat_counting_journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "fake_platform.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

// One line written after `pause` of the clock.
struct Written {
  std::chrono::seconds pause;
  std::string line;
};

struct RepeatCase {
  const char* name;
  std::vector<Written> written;
  std::vector<std::string> journal;  // once the counting journal is gone
};

class RepeatCounting : public testing::TestWithParam<RepeatCase> {};

TEST_P(RepeatCounting, WritesEachLineOnceAndCountsItsRepeats) {
  fake::FakePlatform p;
  {
    RepeatCountingJournal journal(p.journal, p.loop);
    for (const Written& w : GetParam().written) {
      p.loop.elapse(w.pause);
      journal.writeLine(Journal::Priority::Info, w.line);
    }
  }
  EXPECT_EQ(p.journal.lines, GetParam().journal);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, RepeatCounting,
    testing::Values(
        RepeatCase{"DifferentLinesPassAsTheyCome", {{0s, "a"}, {1s, "b"}, {1s, "a"}}, {"a", "b", "a"}},
        RepeatCase{"OneRepeatIsCountedOnce",
                   {{0s, "a"}, {1s, "a"}, {1s, "b"}},
                   {"a", "a (repeated once more)", "b"}},
        RepeatCase{"RepeatsAreCountedUntilADifferentLine",
                   {{0s, "a"}, {1s, "a"}, {1s, "a"}, {1s, "a"}, {1s, "b"}},
                   {"a", "a (repeated 3 more times)", "b"}},
        RepeatCase{"PendingCountIsWrittenAtTheEnd",
                   {{0s, "a"}, {1s, "a"}, {1s, "a"}},
                   {"a", "a (repeated 2 more times)"}},
        RepeatCase{"EmptyLinesAreLinesToo", {{0s, ""}, {1s, ""}}, {"", " (repeated once more)"}},
        // A fault met every half hour for a day: one count an hour, never
        // one line per repeat.
        RepeatCase{"CountComesAtMostHourly",
                   {{0s, "a"}, {1800s, "a"}, {1800s, "a"}, {1800s, "a"}, {1800s, "a"}, {1800s, "a"}},
                   {"a", "a (repeated 2 more times)", "a (repeated 2 more times)", "a (repeated once more)"}},
        RepeatCase{"NothingWrittenNothingCounted", {}, {}}),
    [](const testing::TestParamInfo<RepeatCase>& param) { return std::string(param.param.name); });

// A count is as grave as the line it counts, and the same words at another
// priority are another line.
TEST(RepeatCounting, CountKeepsThePriorityOfItsLine) {
  fake::FakePlatform p;
  {
    RepeatCountingJournal journal(p.journal, p.loop);
    journal.writeLine(Journal::Priority::Warning, "a");
    journal.writeLine(Journal::Priority::Warning, "a");
    journal.writeLine(Journal::Priority::Error, "a");
  }
  EXPECT_EQ(p.journal.lines, (std::vector<std::string>{"a", "a (repeated once more)", "a"}));
  EXPECT_EQ(p.journal.priorities,
            (std::vector<Journal::Priority>{Journal::Priority::Warning, Journal::Priority::Warning,
                                            Journal::Priority::Error}));
}

TEST(RepeatCounting, FloodOfOneLineStaysAFewLines) {
  fake::FakePlatform p;
  {
    RepeatCountingJournal journal(p.journal, p.loop);
    for (int i = 0; i < 100000; ++i) {
      p.loop.elapse(1s);
      journal.writeLine(Journal::Priority::Warning, "picture \"x\" cannot be shown");
    }
  }
  // 100000 s is under 28 hours: the line, one count an hour, the last count.
  EXPECT_LE(p.journal.lines.size(), 30u);
  EXPECT_EQ(p.journal.lines.front(), "picture \"x\" cannot be shown");
  long long counted = 0;
  for (std::size_t i = 1; i < p.journal.lines.size(); ++i) {
    const std::string& line = p.journal.lines[i];
    const std::size_t from = line.find("(repeated ") + 10;
    counted += line.find("once more") != std::string::npos ? 1 : std::stoll(line.substr(from));
  }
  EXPECT_EQ(counted, 99999) << "every repeat is counted";
}

}  // namespace
}  // namespace rvz
