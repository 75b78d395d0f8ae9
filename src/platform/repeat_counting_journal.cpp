#include "platform/repeat_counting_journal.h"

#include <chrono>

namespace rvz {
namespace {

// An operator reading the journal of a screen that has failed the same way
// for a week still sees the fault is current, hour by hour.
constexpr std::chrono::hours kCountInterval{1};

}  // namespace

RepeatCountingJournal::~RepeatCountingJournal() { writeCount(); }

void RepeatCountingJournal::writeLine(Priority priority, std::string_view line) {
  const Instant now = clock_.now();
  if (anyLine_ && line == last_ && priority == lastPriority_) {
    ++repeats_;
    if (now - lastWritten_ >= kCountInterval) {
      writeCount();
      lastWritten_ = now;
    }
    return;
  }
  writeCount();
  journal_.writeLine(priority, line);
  last_ = line;
  lastPriority_ = priority;
  anyLine_ = true;
  lastWritten_ = now;
}

void RepeatCountingJournal::writeCount() {
  if (repeats_ == 0) return;
  journal_.writeLine(lastPriority_,
                     last_ + (repeats_ == 1 ? std::string(" (repeated once more)")
                                            : " (repeated " + std::to_string(repeats_) + " more times)"));
  repeats_ = 0;
}

}  // namespace rvz
