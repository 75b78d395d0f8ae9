#include "platform/posix/stderr_journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace rvz {

bool isJournalStream(int fd, const char* journalStream) {
  if (journalStream == nullptr) return false;
  struct stat info {};
  if (fstat(fd, &info) != 0) return false;
  return std::to_string(info.st_dev) + ':' + std::to_string(info.st_ino) == journalStream;
}

StderrJournal::StderrJournal() : toJournal_(isJournalStream(STDERR_FILENO, std::getenv("JOURNAL_STREAM"))) {}

void StderrJournal::writeLine(Priority priority, std::string_view line) {
  // One write per line, so lines of several processes on one journal never
  // interleave; a failed write has nowhere else to go.
  std::string text;
  if (toJournal_) text = '<' + std::to_string(static_cast<int>(priority)) + '>';
  text += "ruvuzavizer: ";
  text.append(line);
  text += '\n';
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(STDERR_FILENO, data, left);
    if (n <= 0) return;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace rvz
