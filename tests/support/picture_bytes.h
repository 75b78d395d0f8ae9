#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "pixels/image.h"

namespace rvz::test {

using Bytes = std::vector<unsigned char>;

// The largest difference between the two pixels in any one channel.
inline int channelDistance(Pixel a, Pixel b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    worst = std::max(worst,
                     std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return worst;
}

// The first half of `bytes`: a file cut short.
inline Bytes firstHalf(Bytes bytes) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}

// Appends `value` most significant byte first, as PNG and JPEG store numbers.
inline void appendBe32(Bytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
}

// PNG's check sum of the bytes from `from` on, so that only what a case means to break is broken.
inline std::uint32_t crc32(const Bytes& bytes, std::size_t from) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < bytes.size(); ++i) {
    crc ^= bytes[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// Appends a PNG chunk of `type` holding `data` with its check sum; its length field says `declaredLength`.
inline void appendChunk(Bytes& png, const char* type, const Bytes& data, std::uint32_t declaredLength) {
  appendBe32(png, declaredLength);
  const std::size_t typeAt = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
  appendBe32(png, crc32(png, typeAt));
}

// A PNG signature and header chunk declaring the size, and nothing else: a
// decoder would have to allocate the whole picture before finding the end.
inline Bytes pngHeader(std::uint32_t width, std::uint32_t height, unsigned char bitDepth = 8,
                       unsigned char colourType = 2) {
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes header;
  appendBe32(header, width);
  appendBe32(header, height);
  header.insert(header.end(), {bitDepth, colourType, 0, 0, 0});
  appendChunk(png, "IHDR", header, 13);
  return png;
}

// `jpeg` with its baseline frame header patched to declare another size;
// throws std::runtime_error when it has no such header.
inline Bytes withJpegSize(Bytes jpeg, std::uint16_t width, std::uint16_t height) {
  for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
      jpeg[i + 5] = static_cast<unsigned char>(height >> 8);
      jpeg[i + 6] = static_cast<unsigned char>(height);
      jpeg[i + 7] = static_cast<unsigned char>(width >> 8);
      jpeg[i + 8] = static_cast<unsigned char>(width);
      return jpeg;
    }
  }
  throw std::runtime_error("no baseline frame header in the JPEG");
}

}  // namespace rvz::test
