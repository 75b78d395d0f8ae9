#include "pixels/picture_format.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace rvz {
namespace {

using Bytes = std::span<const unsigned char>;

bool startsWith(Bytes file, std::string_view magic, std::size_t at = 0) {
  return file.size() >= at + magic.size() && std::memcmp(file.data() + at, magic.data(), magic.size()) == 0;
}

std::uint32_t le16(Bytes b, std::size_t at) { return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8; }
std::uint32_t le24(Bytes b, std::size_t at) { return le16(b, at) | std::uint32_t{b[at + 2]} << 16; }
std::uint32_t le32(Bytes b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
std::uint32_t be32(Bytes b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 |
         std::uint32_t{b[at + 3]};
}

std::optional<PictureSize> pngSize(Bytes b) {
  if (b.size() < 24 || !startsWith(b, "IHDR", 12)) return std::nullopt;
  return PictureSize{be32(b, 16), be32(b, 20)};
}

// The decoder makes the first frame as large as its own descriptor says,
// which may exceed the logical screen, so both count.
std::optional<PictureSize> gifSize(Bytes b) {
  if (b.size() < 13) return std::nullopt;
  PictureSize size{le16(b, 6), le16(b, 8)};
  std::size_t at = 13;
  if (b[10] & 0x80) at += 3u * (std::size_t{1} << ((b[10] & 0x07) + 1));
  while (at < b.size()) {
    if (b[at] == ',') {
      if (at + 9 > b.size()) return std::nullopt;
      size.width = std::max<std::int64_t>(size.width, le16(b, at + 5));
      size.height = std::max<std::int64_t>(size.height, le16(b, at + 7));
      return size;
    }
    if (b[at] != '!') return std::nullopt;  // a trailer or garbage before any frame
    at += 2;                                // introducer and label, then sub-blocks
    while (at < b.size() && b[at] != 0) at += std::size_t{b[at]} + 1;
    ++at;
  }
  return std::nullopt;
}

std::optional<PictureSize> bmpSize(Bytes b) {
  if (b.size() < 26) return std::nullopt;
  if (le32(b, 14) == 12) return PictureSize{le16(b, 18), le16(b, 20)};
  const auto width = static_cast<std::int32_t>(le32(b, 18));
  const auto height = static_cast<std::int32_t>(le32(b, 22));
  // A negative height marks rows stored top-down.
  return PictureSize{width, height < 0 ? -std::int64_t{height} : height};
}

std::optional<PictureSize> qoiSize(Bytes b) {
  if (b.size() < 12) return std::nullopt;
  return PictureSize{be32(b, 4), be32(b, 8)};
}

std::optional<PictureSize> webpSize(Bytes b) {
  if (b.size() < 30) return std::nullopt;
  if (startsWith(b, "VP8X", 12)) return PictureSize{le24(b, 24) + 1, le24(b, 27) + 1};
  if (startsWith(b, "VP8 ", 12)) return PictureSize{le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff};
  if (startsWith(b, "VP8L", 12) && b[20] == 0x2f) {
    const std::uint32_t bits = le32(b, 21);
    return PictureSize{(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
  }
  return std::nullopt;
}

// P1 to P6: the magic, then width and height as decimal text, with blanks
// and comments between.
std::optional<PictureSize> pnmSize(Bytes b) {
  std::size_t at = 2;
  std::int64_t numbers[2] = {0, 0};
  for (std::int64_t& number : numbers) {
    for (;;) {
      while (at < b.size() &&
             std::string_view(" \t\r\n").find(static_cast<char>(b[at])) != std::string_view::npos) {
        ++at;
      }
      if (at >= b.size() || b[at] != '#') break;
      while (at < b.size() && b[at] != '\n') ++at;
    }
    const std::size_t begin = at;
    while (at < b.size() && b[at] >= '0' && b[at] <= '9' && at - begin < 10) {
      number = number * 10 + (b[at] - '0');
      ++at;
    }
    if (at == begin) return std::nullopt;
  }
  return PictureSize{numbers[0], numbers[1]};
}

}  // namespace

bool looksLikeJpeg(Bytes file) { return startsWith(file, "\xFF\xD8\xFF"); }

std::optional<PictureSize> declaredPictureSize(Bytes file) {
  if (startsWith(file, "\x89PNG\r\n\x1A\n")) return pngSize(file);
  if (startsWith(file, "GIF87a") || startsWith(file, "GIF89a")) return gifSize(file);
  if (startsWith(file, "BM")) return bmpSize(file);
  if (startsWith(file, "qoif")) return qoiSize(file);
  if (startsWith(file, "RIFF") && startsWith(file, "WEBP", 8)) return webpSize(file);
  if (file.size() >= 2 && file[0] == 'P' && file[1] >= '1' && file[1] <= '6') return pnmSize(file);
  return std::nullopt;
}

}  // namespace rvz
