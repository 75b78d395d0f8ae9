#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rvz {

// How much of what a server or a file sent goes into one journal line.
inline constexpr std::size_t kExcerptBytes = 60;

// The first `limit` bytes of `text`, safe for a journal line whatever they
// hold: every byte that is not printable ASCII, and the quote and backslash,
// is written as \xNN, and "..." marks a cut.
std::string escapedExcerpt(std::string_view text, std::size_t limit = kExcerptBytes);

}  // namespace rvz
