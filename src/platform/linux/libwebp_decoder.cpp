// WebP through libwebp, its size checked before anything is decoded and
// only the kept part decoded, straight into the picture.

#include <webp/decode.h>

#include "common/failures.h"
#include "platform/linux/linux_picture_decoders.h"

namespace rvz {
namespace {

// VP8_STATUS_OK and values outside the listed ones end at the general text, so the result is never
// null.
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

// Releases what libwebp allocated for the output, also when check throws after a failed decode.
// Pixels marked as external memory are left alone; they belong to the picture.
struct OutputFree {
  WebPDecBuffer* buffer;
  ~OutputFree() { WebPFreeDecBuffer(buffer); }
};

}  // namespace

Image decodeWebp(PictureBytes file, Size visible, int maxSide) {
  WebPDecoderConfig config;
  // Has to come first: it sets the defaults that the later steps rely on, among them a crop offset
  // of zero, so that cropping keeps the top-left part.
  if (WebPInitDecoderConfig(&config) == 0) throw DecodeFailure("libwebp version mismatch");
  check(WebPGetFeatures(file.data(), file.size(), &config.input));
  checkPictureSide(config.input.width, config.input.height, maxSide);
  if (config.input.has_animation != 0) throw DecodeFailure("animated WebP");
  const Size kept = keptPart(config.input.width, config.input.height, visible);
  // Returns before row(0) is asked of a picture that has no rows.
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
  // Describes the picture as rows back to back, 640 pixels taking 2560 bytes. The size below and
  // the single clearPadding call over width * height pixels depend on the same layout.
  config.output.u.RGBA.stride = kept.width * static_cast<int>(sizeof(Pixel));
  config.output.u.RGBA.size =
      static_cast<std::size_t>(kept.width) * static_cast<std::size_t>(kept.height) * sizeof(Pixel);
  const OutputFree output{&config.output};
  check(WebPDecode(file.data(), file.size(), &config));
  clearPadding(picture.row(0), static_cast<std::size_t>(kept.width) * static_cast<std::size_t>(kept.height));
  return picture;
}

}  // namespace rvz
