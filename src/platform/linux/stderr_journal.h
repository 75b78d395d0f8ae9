#pragma once

#include "platform/journal.h"

namespace rvz {

// Lines on stderr, which the user unit's journal keeps.
class StderrJournal : public Journal {
 public:
  void writeLine(std::string_view line) override;
};

}  // namespace rvz
