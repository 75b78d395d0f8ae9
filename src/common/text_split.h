#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rvz {

// The pieces between every single `separator`, nothing collapsed or trimmed:
// two separators in a row give an empty piece, a final one an empty last
// piece, and "" gives one empty piece.
std::vector<std::string> splitAt(std::string_view text, char separator);

}  // namespace rvz
