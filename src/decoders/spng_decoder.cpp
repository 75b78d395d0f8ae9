// PNG through libspng, row by row: only the rows and columns that will be
// shown are ever stored, whatever size the file declares, and no row is
// decoded below the window's that the file's order does not put first.

#include <spng.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/failures.h"
#include "decoders/picture_decoders.h"
#include "pixels/picture_format.h"

namespace rvz {
namespace {

// Text, colour profiles and the like are never shown; these only keep a
// file from making the decoder hold much of them.
constexpr std::size_t kMaxChunkBytes = std::size_t{4} * 1024 * 1024;
constexpr std::size_t kMaxCachedChunkBytes = std::size_t{16} * 1024 * 1024;

struct ContextFree {
  void operator()(spng_ctx* context) const { spng_ctx_free(context); }
};

void check(int result) {
  if (result != 0) throw DecodeFailure(spng_strerror(result));
}

// Over black, the colour of an empty screen, rounded to nearest.
Pixel overBlack(const unsigned char* rgba) {
  const unsigned alpha = rgba[3];
  if (alpha == 255) return rgb(rgba[0], rgba[1], rgba[2]);  // most pictures, every pixel
  const auto scaled = [alpha](unsigned channel) { return (channel * alpha + 127) / 255; };
  return scaled(rgba[0]) << 16 | scaled(rgba[1]) << 8 | scaled(rgba[2]);
}

// libspng's reads, from the file as a stream; a read past the end is the
// end of the file.
int readInput(spng_ctx*, void* user, void* out, std::size_t length) {
  auto& file = *static_cast<PictureReader*>(user);
  try {
    return file.read(std::span(static_cast<unsigned char*>(out), length)) == length ? 0 : SPNG_IO_EOF;
  } catch (const DecodeFailure&) {
    return SPNG_IO_ERROR;
  }
}

// Where the pixels of each interlacing pass sit in a row: first column and
// step.
constexpr int kLastPass = 6;
constexpr unsigned kPassColumn[7][2] = {{0, 8}, {4, 8}, {0, 4}, {2, 4}, {0, 2}, {1, 2}, {0, 1}};

}  // namespace

Image decodePng(PictureReader& file, Size visible, int maxSide) {
  const std::unique_ptr<spng_ctx, ContextFree> context(spng_ctx_new(0));
  if (!context) throw DecodeFailure("no PNG decoder");
  spng_ctx* const png = context.get();
  check(spng_set_image_limits(png, static_cast<std::uint32_t>(maxSide), static_cast<std::uint32_t>(maxSide)));
  check(spng_set_chunk_limits(png, kMaxChunkBytes, kMaxCachedChunkBytes));
  check(spng_set_png_stream(png, readInput, &file));
  spng_ihdr header{};
  check(spng_get_ihdr(png, &header));
  checkPictureSide(header.width, header.height, maxSide);
  const bool interlaced = header.interlace_method != SPNG_INTERLACE_NONE;
  if (interlaced && std::int64_t{header.width} * header.height > kMaxInterlacedPngPixels) {
    throw DecodeFailure(std::to_string(header.width) + " x " + std::to_string(header.height) +
                        " pixels is over the limit of " +
                        std::to_string(kMaxInterlacedPngPixels / 1'000'000) +
                        " million for an interlaced PNG");
  }
  const Size kept = keptPart(header.width, header.height, visible);
  check(spng_decode_image(png, nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));

  Image picture(kept.width, kept.height);
  std::vector<unsigned char> row(std::size_t{header.width} * 4);
  for (;;) {
    spng_row_info info{};
    check(spng_get_row_info(png, &info));
    // The rows below the window are never decoded: without interlacing
    // they come last, with it they end the last pass, the odd rows.
    if ((!interlaced || info.pass == kLastPass) && info.row_num >= static_cast<std::uint32_t>(kept.height))
      break;
    const int result = spng_decode_row(png, row.data(), row.size());
    if (result != 0 && result != SPNG_EOI) check(result);
    if (info.row_num < static_cast<std::uint32_t>(kept.height)) {
      // A pass writes only its own columns of the row.
      const unsigned pass = interlaced ? static_cast<unsigned>(info.pass) : 6;
      Pixel* out = picture.row(static_cast<int>(info.row_num));
      for (auto x = kPassColumn[pass][0]; x < static_cast<unsigned>(kept.width); x += kPassColumn[pass][1]) {
        out[x] = overBlack(row.data() + 4 * std::size_t{x});
      }
    }
    if (result == SPNG_EOI) break;
  }
  return picture;
}

}  // namespace rvz
