#include "feed/refresh_report.h"

#include "common/escaped_excerpt.h"
#include "common/failures.h"

namespace rvz {
namespace {

std::string reason(const std::exception& failure) { return escapedExcerpt(failure.what(), kReasonBytes); }

// What is wrong with line `index`, named `name`, that made `failure`.
std::string badLine(const FeedAnswer& answer, std::size_t index, const char* name,
                    const std::exception& failure) {
  const std::string which = "line " + std::to_string(index) + " (" + name + ")";
  if (index >= answer.lines().size()) return which + " is missing";
  const std::string held = which + " \"" + escapedExcerpt(answer.lines()[index]) + "\"";
  if (dynamic_cast<const ConversionFailure*>(&failure) != nullptr) {
    return held + " is not a whole number from -32768 to 32767";
  }
  if (dynamic_cast<const Overflow*>(&failure) != nullptr) return held + " is outside -1080 to 1092";
  return held + ": " + reason(failure);
}

}  // namespace

std::string goodAnswerLine(Int16 speed, Int16 transitionFrames, Int16 secondsPerPicture,
                           Int16 playlistCount) {
  return "refresh: good answer: speed " + std::to_string(speed) + " (" + std::to_string(transitionFrames) +
         " transition frames), " + std::to_string(secondsPerPicture) + " seconds per picture, " +
         std::to_string(playlistCount) + (playlistCount == 1 ? " picture" : " pictures") + " in the playlist";
}

std::string refusedLine(const FeedAnswer& answer) {
  return "refresh: refused: first line \"" + escapedExcerpt(answer.lines().front()) + "\" is not \"OK\"";
}

std::optional<std::string> failedLine(RefreshStep step, const FeedAnswer* answer,
                                      const std::exception& failure) {
  const std::string prefix = "refresh failed: ";
  switch (step) {
    case RefreshStep::Request:
      return prefix + reason(failure);
    case RefreshStep::Status:
      if (answer != nullptr && answer->lines().empty()) return prefix + "the answer is empty";
      break;
    case RefreshStep::Speed:
      if (answer != nullptr) return prefix + badLine(*answer, 1, "transition speed", failure);
      break;
    case RefreshStep::SecondsPerPicture:
      if (answer != nullptr) return prefix + badLine(*answer, 2, "seconds per picture", failure);
      break;
    case RefreshStep::Playlist:
      return prefix + "the images folder: " + reason(failure);
    case RefreshStep::Redraw:
      if (dynamic_cast<const DecodeFailure*>(&failure) != nullptr) return std::nullopt;
      return prefix + "drawing the current picture: " + reason(failure);
  }
  return prefix + reason(failure);
}

}  // namespace rvz
