#pragma once

#include <string_view>

#include "platform/journal.h"

namespace rvz {

// Lines for the debugger's output (DebugView, Wine's debug channel) and,
// when the process has a standard error handle (started from a console or
// with redirected output), for that handle too.
class Win32Journal : public Journal {
 public:
  void writeLine(Priority priority, std::string_view line) override;
};

}  // namespace rvz
