#pragma once

#include <string_view>

namespace rvz {

// Where the program tells an operator what it did and why the screen looks
// as it does: one line per event, kept by the platform's journal (stderr
// under a user unit on Linux).
class Journal {
 public:
  // How much a line matters, in syslog's ranks, so that an operator can ask
  // the journal for the faults alone.
  enum class Priority { Error = 3, Warning = 4, Info = 6 };

  virtual ~Journal() = default;

  // Writes one line; never fails.
  virtual void writeLine(Priority priority, std::string_view line) = 0;
};

}  // namespace rvz
