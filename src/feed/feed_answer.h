#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/int16.h"

namespace rvz {

// The server's answer about a display point: lines cut at line feeds only
// ("OK", the transition speed, the seconds per picture, then anything).
// Each accessor reads its line when asked, so a caller can apply the
// settings one after the other and stop at the first that fails. A line
// that is missing or holds no usable value throws a RefreshFailure that
// names it.
class FeedAnswer {
 public:
  explicit FeedAnswer(std::string_view body);

  // Whether line 0 is exactly "OK"; throws for an empty body.
  bool accepted() const;

  // The transition speed on line 1.
  Int16 speed() const;

  // 350 - 30 x the speed on line 1; throws also on overflow.
  Int16 transitionFrames() const;

  // The number on line 2, unchecked.
  Int16 secondsPerPicture() const;

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  // Line `index`, called `name` when the refresh fails on it.
  const std::string& line(std::size_t index, const char* name) const;
  Int16 number(std::size_t index, const char* name) const;

  std::vector<std::string> lines_;
};

}  // namespace rvz
