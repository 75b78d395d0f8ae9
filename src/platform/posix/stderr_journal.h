#pragma once

#include "platform/journal.h"

namespace rvz {

// Lines on stderr, which the user unit's journal keeps. When stderr is the
// journal's own stream, each line starts with its priority in the form the
// journal reads ("<4>"); on a terminal or in a file the lines stay plain.
class StderrJournal : public Journal {
 public:
  StderrJournal();

  void writeLine(Priority priority, std::string_view line) override;

 private:
  bool toJournal_;
};

// Whether `fd` is the stream that `journalStream` names: the journal
// names its stream "DEVICE:INODE" in JOURNAL_STREAM for the service it
// starts, which its children inherit even when they write elsewhere.
bool isJournalStream(int fd, const char* journalStream);

}  // namespace rvz
