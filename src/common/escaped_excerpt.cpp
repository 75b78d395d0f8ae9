#include "common/escaped_excerpt.h"

namespace rvz {

std::string escapedExcerpt(std::string_view text, std::size_t limit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string_view kept = text.substr(0, limit);
  std::string out;
  out.reserve(kept.size());
  for (const char c : kept) {
    const auto byte = static_cast<unsigned char>(c);
    // Quotes and backslashes stay as they are: Windows paths read as paths.
    if (byte < 0x20 || byte > 0x7e) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xf];
    } else {
      out += c;
    }
  }
  if (kept.size() < text.size()) out += "...";
  return out;
}

}  // namespace rvz
