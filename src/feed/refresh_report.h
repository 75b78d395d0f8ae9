#pragma once

#include <string>

#include "common/int16.h"
#include "feed/feed_answer.h"
#include "feed/refresh_failure.h"

namespace rvz {

// The settings a good answer put in force and the playlist it led to.
std::string goodAnswerLine(Int16 speed, Int16 transitionFrames, Int16 secondsPerPicture, Int16 playlistCount);

// An answer whose first line is not "OK": a short, escaped piece of that line.
std::string refusedLine(const FeedAnswer& answer);

// A refresh that failed as `failure` says.
std::string failedLine(const RefreshFailure& failure);

}  // namespace rvz
