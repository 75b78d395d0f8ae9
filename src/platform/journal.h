#pragma once

#include <string_view>

namespace rvz {

// Where the program tells an operator what it did and why the screen looks
// as it does: one line per event, kept by the platform's journal (stderr
// under a user unit on Linux).
class Journal {
 public:
  virtual ~Journal() = default;

  // Writes one line; never fails.
  virtual void writeLine(std::string_view line) = 0;
};

}  // namespace rvz
