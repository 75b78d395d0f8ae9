#include "feed/feed_answer.h"

#include "common/escaped_excerpt.h"
#include "common/failures.h"
#include "common/text_split.h"
#include "feed/refresh_failure.h"

namespace rvz {
namespace {

constexpr Int16 kFramesAtSpeedZero = 350;
constexpr Int16 kFramesPerSpeedStep = 30;
constexpr std::size_t kSpeedLine = 1;
constexpr const char* kSpeedName = "transition speed";
constexpr std::size_t kSecondsLine = 2;
constexpr const char* kSecondsName = "seconds per picture";

std::string lineName(std::size_t index, const char* name) {
  return "line " + std::to_string(index) + " (" + name + ")";
}

// The line named, with a short, escaped piece of what it holds.
std::string heldLine(std::size_t index, const char* name, const std::string& text) {
  return lineName(index, name) + " \"" + escapedExcerpt(text) + "\"";
}

}  // namespace

FeedAnswer::FeedAnswer(std::string_view body) {
  // Carriage returns stay in their lines, so a CRLF answer fails the "OK"
  // test; an empty body has no line at all.
  if (!body.empty()) lines_ = splitAt(body, '\n');
}

const std::string& FeedAnswer::line(std::size_t index, const char* name) const {
  if (index >= lines_.size()) throw RefreshFailure(lineName(index, name) + " is missing");
  return lines_[index];
}

Int16 FeedAnswer::number(std::size_t index, const char* name) const {
  const std::string& text = line(index, name);
  try {
    return toInt16(text);
  } catch (const ConversionFailure&) {
    throw RefreshFailure(heldLine(index, name, text) + " is not a whole number from -32768 to 32767");
  }
}

bool FeedAnswer::accepted() const {
  if (lines_.empty()) throw RefreshFailure("the answer is empty");
  return lines_.front() == "OK";
}

Int16 FeedAnswer::speed() const { return number(kSpeedLine, kSpeedName); }

// Speed 5 gives 350 - 150 = 200 frames. Above 1092 the product leaves the Int16 range (30 x 1093 =
// 32790); below -1080 the difference does (350 + 32430 = 32780).
Int16 FeedAnswer::transitionFrames() const {
  const Int16 speedValue = speed();
  try {
    return sub16(kFramesAtSpeedZero, mul16(kFramesPerSpeedStep, speedValue));
  } catch (const Overflow&) {
    // The unchecked index holds because speed() has already read this line.
    throw RefreshFailure(heldLine(kSpeedLine, kSpeedName, lines_[kSpeedLine]) + " is outside -1080 to 1092");
  }
}

Int16 FeedAnswer::secondsPerPicture() const { return number(kSecondsLine, kSecondsName); }

}  // namespace rvz
