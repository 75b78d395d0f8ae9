#pragma once

// What a lossless WebP bitstream (a lossless picture, or the alpha plane of
// a lossy one) declares before its pixels, read the way libwebp reads it
// but without keeping anything: the memory libwebp is about to take for a
// file can then be known before it takes it.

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

// Reads an alpha plane's lossless stream (an ALPH chunk's payload after
// its first byte) of a width x height picture, or as much of it as
// `bitstream` holds, up to the end of its meta image.
LosslessParse readAlphaHeader(std::span<const unsigned char> bitstream, int width, int height,
                              LosslessHeader& header);

// Where a WebP file's losslessly coded streams start: a VP8L chunk's
// payload, an alpha plane's stream before a lossy picture.
struct WebpCodedChunks {
  std::optional<std::size_t> lossless;
  std::optional<std::size_t> alpha;
};

// The coded streams of `file`, or nullopt when it ends before the
// picture's chunk.
std::optional<WebpCodedChunks> findCodedChunks(std::span<const unsigned char> file);

}  // namespace rvz
