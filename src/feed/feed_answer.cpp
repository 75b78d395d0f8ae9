#include "feed/feed_answer.h"

#include "common/failures.h"
#include "common/text_split.h"

namespace rvz {
namespace {

constexpr Int16 kFramesAtSpeedZero = 350;
constexpr Int16 kFramesPerSpeedStep = 30;

}  // namespace

FeedAnswer::FeedAnswer(std::string_view body) {
  // Carriage returns stay in their lines, so a CRLF answer fails the "OK"
  // test; an empty body has no line at all.
  if (!body.empty()) lines_ = splitAt(body, '\n');
}

const std::string& FeedAnswer::line(std::size_t index) const {
  if (index >= lines_.size()) throw IndexOutOfRange();
  return lines_[index];
}

bool FeedAnswer::accepted() const { return line(0) == "OK"; }

Int16 FeedAnswer::speed() const { return toInt16(line(1)); }

Int16 FeedAnswer::transitionFrames() const {
  return sub16(kFramesAtSpeedZero, mul16(kFramesPerSpeedStep, speed()));
}

Int16 FeedAnswer::secondsPerPicture() const { return toInt16(line(2)); }

}  // namespace rvz
