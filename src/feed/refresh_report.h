#pragma once

#include <exception>
#include <optional>
#include <string>

#include "common/int16.h"
#include "feed/feed_answer.h"

namespace rvz {

// How far a feed refresh got, for the line that tells how it ended.
enum class RefreshStep { Request, Status, Speed, SecondsPerPicture, Playlist, Redraw };

// The settings a good answer put in force and the playlist it led to.
std::string goodAnswerLine(Int16 speed, Int16 transitionFrames, Int16 secondsPerPicture, Int16 playlistCount);

// An answer whose first line is not "OK": a short, escaped piece of that line.
std::string refusedLine(const FeedAnswer& answer);

// A refresh that failed at `step` (`answer` is null before there is one);
// nothing when the failure is a picture that cannot be shown, which has a
// line of its own.
std::optional<std::string> failedLine(RefreshStep step, const FeedAnswer* answer,
                                      const std::exception& failure);

}  // namespace rvz
