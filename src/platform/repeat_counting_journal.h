#pragma once

#include <string>
#include <string_view>

#include "platform/event_loop.h"
#include "platform/journal.h"

namespace rvz {

// Hands lines on to the platform's journal, except that a line equal to the
// one before is counted instead of written, so that a fault met again and
// again never floods the journal. The count follows as the line with
// "(repeated N more times)" when a different line comes, when this journal
// goes, or at the next repeat once an hour has passed since the line or its
// last count was written.
class RepeatCountingJournal : public Journal {
 public:
  RepeatCountingJournal(Journal& journal, EventLoop& clock) : journal_(journal), clock_(clock) {}
  // Writes the count still pending.
  ~RepeatCountingJournal() override;
  RepeatCountingJournal(const RepeatCountingJournal&) = delete;
  RepeatCountingJournal& operator=(const RepeatCountingJournal&) = delete;

  void writeLine(Priority priority, std::string_view line) override;

 private:
  void writeCount();

  Journal& journal_;
  EventLoop& clock_;
  std::string last_;
  Priority lastPriority_ = Priority::Info;
  bool anyLine_ = false;
  long long repeats_ = 0;
  Instant lastWritten_{0};
};

}  // namespace rvz
