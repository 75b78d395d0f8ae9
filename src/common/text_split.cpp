/*
 * Cuts text at each separator in one pass, copying the pieces into strings that outlive the view.
 */
#include "common/text_split.h"

namespace rvz {

std::vector<std::string> splitAt(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t end = text.find(separator, begin);
    if (end == std::string_view::npos) {
      // The rest, possibly empty, is the last piece.
      pieces.emplace_back(text.substr(begin));
      return pieces;
    }
    pieces.emplace_back(text.substr(begin, end - begin));
    begin = end + 1;
  }
}

}  // namespace rvz
