#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "common/failures.h"

namespace rvz {

// A feed refresh that failed, worded where it failed: its message is what
// the journal line tells after "refresh failed: ".
class RefreshFailure : public Failure {
 public:
  explicit RefreshFailure(const std::string& words) : Failure(words) {}
  // `context` (empty, or ending in ": ") before `cause`'s reason, which may
  // quote what a server or a file sent and so is cut and escaped.
  RefreshFailure(std::string_view context, const std::exception& cause);
};

}  // namespace rvz
