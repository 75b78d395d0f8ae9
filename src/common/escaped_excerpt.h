#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rvz {

// How much of what a server or a file sent goes into one journal line.
inline constexpr std::size_t kExcerptBytes = 60;
// How much of the program's own words (a failure's reason, the server base
// the operator gave) goes into one; they may quote what a server or a file
// sent, so they are cut and escaped all the same.
inline constexpr std::size_t kReasonBytes = 100;

// The first `limit` bytes of `text`, safe for a journal line whatever they
// hold: every byte that is not printable ASCII (controls, line ends, bytes
// from 0x7f up) is written as \xNN, so the line stays one line; "..." marks
// a cut.
std::string escapedExcerpt(std::string_view text, std::size_t limit = kExcerptBytes);

}  // namespace rvz
