#pragma once

// What a lossless WebP bitstream declares before its pixels, read the way
// libwebp reads it but without keeping anything: the memory libwebp is
// about to take for a file can then be known before it takes it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace rvz {

struct LosslessHeader {
  int width = 0;
  int height = 0;
  int colourCacheBits = 0;
  // The prefix code groups libwebp allocates tables for: as many as the
  // meta image's largest group number says, or only those it uses when
  // that number is large; 1 without a meta image.
  std::uint32_t groups = 1;
};

enum class LosslessParse { Done, CutShort, Malformed };

// Reads a VP8L chunk's payload, or as much of it as `bitstream` holds, up
// to the end of its meta image.
LosslessParse readLosslessHeader(std::span<const unsigned char> bitstream, LosslessHeader& header);

// Where the picture's chunk is in a WebP file: the offset of a VP8L
// chunk's payload, 0 for a lossy picture, nullopt when `file` ends before
// the chunk.
std::optional<std::size_t> losslessPayloadOffset(std::span<const unsigned char> file);

}  // namespace rvz
