// WebP through libwebp, its size and the memory its kind of coding needs
// checked before anything is decoded, the file handed over in pieces, and
// only the kept part decoded, straight into the picture.

#include <webp/decode.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/failures.h"
#include "decoders/picture_decoders.h"

namespace rvz {
namespace {

const char* describe(VP8StatusCode status) {
  switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
      return "out of memory";
    case VP8_STATUS_INVALID_PARAM:
      return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR:
      return "corrupt WebP data";
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return "unsupported WebP feature";
    case VP8_STATUS_SUSPENDED:
    case VP8_STATUS_USER_ABORT:
      return "WebP decoding stopped";
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return "WebP data cut short";
    case VP8_STATUS_OK:
      break;
  }
  return "WebP error";
}

void check(VP8StatusCode status) {
  if (status != VP8_STATUS_OK) throw DecodeFailure(describe(status));
}

struct OutputFree {
  WebPDecBuffer* buffer;
  ~OutputFree() { WebPFreeDecBuffer(buffer); }
};

struct DecoderDelete {
  void operator()(WebPIDecoder* decoder) const { WebPIDelete(decoder); }
};

// A lossless picture is decoded whole into four bytes a pixel before any
// of it is cut, and lossless-coded alpha takes as much again and a plane
// of its own; beyond this such a file is refused unread. 48 MiB hold a 4K
// picture; lossy coding without alpha needs a few rows of blocks at any
// size.
constexpr std::uint64_t kMaxWholePictureBytes = 48 * 1024 * 1024;

void checkDecodingMemory(const WebPBitstreamFeatures& features) {
  const auto pixels =
      static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height);
  const std::uint64_t bytes = features.format == 2 ? pixels * 4 : (features.has_alpha != 0 ? pixels * 5 : 0);
  if (bytes > kMaxWholePictureBytes) {
    throw DecodeFailure("needs more than " + std::to_string(kMaxWholePictureBytes / (1024 * 1024)) +
                        " MiB to decode");
  }
}

// How much of the file libwebp is handed at a time; it keeps only what it
// has not decoded yet.
constexpr std::size_t kInputChunkBytes = 64 * 1024;

}  // namespace

Image decodeWebp(PictureReader& file, Size visible, int maxSide) {
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) throw DecodeFailure("libwebp version mismatch");
  check(WebPGetFeatures(file.head().data(), file.head().size(), &config.input));
  checkPictureSide(config.input.width, config.input.height, maxSide);
  if (config.input.has_animation != 0) throw DecodeFailure("animated WebP");
  checkDecodingMemory(config.input);
  const Size kept = keptPart(config.input.width, config.input.height, visible);
  if (kept.width == 0 || kept.height == 0) return Image();

  Image picture(kept.width, kept.height);
  if (kept.width < config.input.width || kept.height < config.input.height) {
    config.options.use_cropping = 1;
    config.options.crop_width = kept.width;
    config.options.crop_height = kept.height;
  }
  // Premultiplied, so that dropping the alpha leaves the picture
  // composited over black, the colour of an empty screen.
  config.output.colorspace = MODE_bgrA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(picture.row(0));
  config.output.u.RGBA.stride = kept.width * static_cast<int>(sizeof(Pixel));
  config.output.u.RGBA.size =
      static_cast<std::size_t>(kept.width) * static_cast<std::size_t>(kept.height) * sizeof(Pixel);
  const OutputFree output{&config.output};
  const std::unique_ptr<WebPIDecoder, DecoderDelete> decoder(WebPIDecode(nullptr, 0, &config));
  if (!decoder) throw DecodeFailure("no WebP decoder");
  std::vector<std::uint8_t> chunk(kInputChunkBytes);
  for (;;) {
    const std::size_t got = file.read(chunk);
    if (got == 0) throw DecodeFailure(describe(VP8_STATUS_NOT_ENOUGH_DATA));
    const VP8StatusCode status = WebPIAppend(decoder.get(), chunk.data(), got);
    if (status == VP8_STATUS_OK) break;
    if (status != VP8_STATUS_SUSPENDED) check(status);
  }
  clearPadding(picture.row(0), static_cast<std::size_t>(kept.width) * static_cast<std::size_t>(kept.height));
  return picture;
}

}  // namespace rvz
