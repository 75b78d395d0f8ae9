/*
 * Words the outcome of a refresh as text: good, refused or failed. The refused line escapes the
 * server's text here, while a failure's message goes in as it stands.
 */
#include "feed/refresh_report.h"

#include "common/escaped_excerpt.h"

namespace rvz {

std::string goodAnswerLine(Int16 speed, Int16 transitionFrames, Int16 secondsPerPicture,
                           Int16 playlistCount) {
  return "refresh: good answer: speed " + std::to_string(speed) + " (" + std::to_string(transitionFrames) +
         " transition frames), " + std::to_string(secondsPerPicture) + " seconds per picture, " +
         std::to_string(playlistCount) + (playlistCount == 1 ? " picture" : " pictures") + " in the playlist";
}

// Needs an answer with at least one line, which holds once accepted() has returned false.
std::string refusedLine(const FeedAnswer& answer) {
  return "refresh: refused: first line \"" + escapedExcerpt(answer.lines().front()) + "\" is not \"OK\"";
}

std::string failedLine(const RefreshFailure& failure) {
  return std::string("refresh failed: ") + failure.what();
}

}  // namespace rvz
