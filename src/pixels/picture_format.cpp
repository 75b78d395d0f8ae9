/*
 * Recognises a picture by its leading bytes and reads its size from the headers, without decoding.
 * declaredPictureSize detects the format and hands the bytes to the parser for it. The byte
 * readers check no bounds, so each parser tests the length before it reads. Sizes come back as the
 * headers give them, zero included, and the caller applies the limits.
 */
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

// Each byte is widened to unsigned 32 bits before it is shifted, so a high top byte never reaches
// the sign bit of an int.
std::uint32_t le16(Bytes b, std::size_t at) { return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8; }
std::uint32_t le24(Bytes b, std::size_t at) { return le16(b, at) | std::uint32_t{b[at + 2]} << 16; }
std::uint32_t le32(Bytes b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }
std::uint32_t be16(Bytes b, std::size_t at) { return std::uint32_t{b[at]} << 8 | std::uint32_t{b[at + 1]}; }
std::uint32_t be32(Bytes b, std::size_t at) { return be16(b, at) << 16 | be16(b, at + 2); }

// The first frame header's size; the markers before it are skipped by
// their lengths.
std::optional<PictureSize> jpegSize(Bytes b) {
  // Starts after the two-byte start-of-image marker.
  std::size_t at = 2;
  while (at + 4 <= b.size()) {
    if (b[at] != 0xFF) return std::nullopt;
    const unsigned marker = b[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;  // image data or end before any frame
    const std::uint32_t length = be16(b, at + 2);
    // C4, C8 and CC fall inside the range of frame markers but head no frame (C4 holds Huffman
    // tables), so they are passed over by length.
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 8 || at + 9 > b.size()) return std::nullopt;
      // Marker, length and sample precision take five bytes; the height comes next, before the
      // width.
      return PictureSize{be16(b, at + 7), be16(b, at + 5)};
    }
    // The length counts its own two bytes but not the marker: a length of 16 moves on by 18.
    if (length < 2) return std::nullopt;
    at += 2 + length;
  }
  return std::nullopt;
}

std::optional<PictureSize> pngSize(Bytes b) {
  // The 8-byte signature and the 4-byte chunk length put the name of the first chunk at 12, with
  // the width and height right after it.
  if (b.size() < 24 || !startsWith(b, "IHDR", 12)) return std::nullopt;
  return PictureSize{be32(b, 16), be32(b, 20)};
}

std::size_t colourTableBytes(unsigned packed) {
  // The low three bits n stand for 2^(n+1) colours of three bytes: 0x87 gives 3 * 256 = 768 bytes.
  // With the top bit clear there is no table.
  return (packed & 0x80) != 0 ? 3u * (std::size_t{1} << ((packed & 0x07) + 1)) : 0;
}

// Every frame counts, not only the first: a frame's size is checked before
// anything of the file is decoded. The walk ends at the trailer or where
// the file stops making sense; the frames before that are what a decoder
// could reach.
std::optional<PictureSize> gifSize(Bytes b) {
  if (b.size() < 13) return std::nullopt;
  PictureSize size{le16(b, 6), le16(b, 8)};
  bool anyFrame = false;
  std::size_t at = 13 + colourTableBytes(b[10]);
  // Each sub-block is a length byte and that many bytes, and a zero length ends the chain. In a
  // file cut short, `at` ends up past the last byte, which also ends the outer loop.
  const auto skipSubBlocks = [&] {
    while (at < b.size() && b[at] != 0) at += std::size_t{b[at]} + 1;
    ++at;
  };
  while (at < b.size()) {
    if (b[at] == ',') {
      if (at + 10 > b.size()) break;
      // A frame counts with its offset: one of width 50 at left 100 widens a 120-pixel screen to
      // 150.
      size.width = std::max<std::int64_t>(size.width, std::int64_t{le16(b, at + 1)} + le16(b, at + 5));
      size.height = std::max<std::int64_t>(size.height, std::int64_t{le16(b, at + 3)} + le16(b, at + 7));
      anyFrame = true;
      at += 10 + colourTableBytes(b[at + 9]) + 1;  // descriptor, local table, code size
      skipSubBlocks();
    } else if (b[at] == '!') {
      at += 2;  // introducer and label
      skipSubBlocks();
    } else {
      break;  // the trailer, or garbage
    }
  }
  // The screen size alone is not reported. This also happens when the bytes end within the
  // extensions before the first frame.
  if (!anyFrame) return std::nullopt;
  return size;
}

std::optional<PictureSize> bmpSize(Bytes b) {
  if (b.size() < 26) return std::nullopt;
  // A header length of 12 marks the oldest header, whose sides are 16 bits; the others are read as
  // signed 32 bits.
  if (le32(b, 14) == 12) return PictureSize{le16(b, 18), le16(b, 20)};
  const auto width = static_cast<std::int32_t>(le32(b, 18));
  // The sign is dropped below in 64 bits, because -2147483648 has no positive counterpart in 32.
  const auto height = static_cast<std::int32_t>(le32(b, 22));
  // A negative height marks rows stored top-down.
  return PictureSize{width, height < 0 ? -std::int64_t{height} : height};
}

std::optional<PictureSize> webpSize(Bytes b) {
  if (b.size() < 30) return std::nullopt;
  // The extended header stores each side less one, so a stored 0 means 1 pixel.
  if (startsWith(b, "VP8X", 12)) return PictureSize{le24(b, 24) + 1, le24(b, 27) + 1};
  // In a lossy frame the sides take 14 bits each; the two bits above them are a scaling hint and
  // are masked off.
  if (startsWith(b, "VP8 ", 12) && startsWith(b, "\x9D\x01\x2A", 23)) {
    return PictureSize{le16(b, 26) & 0x3fff, le16(b, 28) & 0x3fff};
  }
  if (startsWith(b, "VP8L", 12) && b[20] == 0x2f) {
    // Both sides, less one, are packed 14 bits each with the width lowest: 0xC4063 gives 99 + 1 =
    // 100 wide and 49 + 1 = 50 high.
    const std::uint32_t bits = le32(b, 21);
    return PictureSize{(bits & 0x3fff) + 1, ((bits >> 14) & 0x3fff) + 1};
  }
  return std::nullopt;
}

}  // namespace

std::optional<PictureFormat> detectPictureFormat(Bytes file) {
  if (startsWith(file, "\xFF\xD8\xFF")) return PictureFormat::Jpeg;
  if (startsWith(file, "\x89PNG\r\n\x1A\n")) return PictureFormat::Png;
  if (startsWith(file, "GIF87a") || startsWith(file, "GIF89a")) return PictureFormat::Gif;
  if (startsWith(file, "BM")) return PictureFormat::Bmp;
  // Other kinds of file start with RIFF too, so the type at byte 8 must match as well.
  if (startsWith(file, "RIFF") && startsWith(file, "WEBP", 8)) return PictureFormat::WebP;
  return std::nullopt;
}

std::optional<PictureSize> declaredPictureSize(Bytes file) {
  const std::optional<PictureFormat> format = detectPictureFormat(file);
  if (!format) return std::nullopt;
  switch (*format) {
    case PictureFormat::Jpeg:
      return jpegSize(file);
    case PictureFormat::Png:
      return pngSize(file);
    case PictureFormat::Gif:
      return gifSize(file);
    case PictureFormat::Bmp:
      return bmpSize(file);
    case PictureFormat::WebP:
      return webpSize(file);
  }
  return std::nullopt;
}

}  // namespace rvz
