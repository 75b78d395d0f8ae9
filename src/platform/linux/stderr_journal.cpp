#include "platform/linux/stderr_journal.h"

#include <unistd.h>

#include <string>

namespace rvz {

void StderrJournal::writeLine(std::string_view line) {
  // One write per line, so lines of several processes on one journal never
  // interleave; a failed write has nowhere else to go.
  std::string text = "ruvuzavizer: ";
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
