// The walk through a WebP file's losslessly coded streams, up to the end
// of their meta images, on any bytes: as a whole file, and as an alpha
// plane's stream.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "decoders/webp_lossless_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  rvz::LosslessHeader header;
  const std::optional<rvz::WebpCodedChunks> chunks = rvz::findCodedChunks(bytes);
  if (chunks && chunks->lossless) rvz::readLosslessHeader(bytes.subspan(*chunks->lossless), header);
  if (chunks && chunks->alpha) rvz::readAlphaHeader(bytes.subspan(*chunks->alpha), 200, 150, header);
  rvz::readAlphaHeader(bytes, 200, 150, header);
  return 0;
}
