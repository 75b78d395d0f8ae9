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
#include "decoders/webp_lossless_header.h"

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
// of it is cut, with tables for each prefix code group its meta image
// uses; lossless-coded alpha takes five bytes a pixel. Beyond this such a
// file is refused before libwebp allocates: 48 MiB hold a 4K picture with
// a thousand groups. Lossy coding without alpha needs a few rows of blocks
// at any size.
constexpr std::uint64_t kMaxDecoderBytes = std::uint64_t{48} * 1024 * 1024;

[[noreturn]] void refuseForMemory() {
  throw DecodeFailure("needs more than " + std::to_string(kMaxDecoderBytes / (std::uint64_t{1024} * 1024)) +
                      " MiB to decode");
}

void checkDecodingMemory(const WebPBitstreamFeatures& features) {
  const auto pixels =
      static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height);
  if ((features.format == 2 ? pixels * 4 : features.has_alpha != 0 ? pixels * 5 : 0) > kMaxDecoderBytes) {
    refuseForMemory();
  }
}

// The entries of libwebp's tables for one group, by colour cache bits.
constexpr std::uint64_t kGroupTableEntries[12] = {2954, 2956, 2958, 2962, 2970, 2986,
                                                  3018, 3082, 3210, 3466, 3978, 5002};
constexpr std::uint64_t kTableEntryBytes = 4;

// The headers before a lossless picture's pixels can be long (each
// transform's data, the meta image); past this they are refused.
constexpr std::size_t kMaxHeaderBytes = std::size_t{16} * 1024 * 1024;

// Reads the file up to its picture chunk, and for a losslessly coded
// picture or alpha plane on to the end of that stream's meta image, into
// `start`; refuses a file whose whole-picture buffers and groups' tables
// together need more than the bound.
void checkLosslessHeaders(PictureReader& file, const WebPBitstreamFeatures& features,
                          std::vector<std::uint8_t>& start) {
  const auto pixels =
      static_cast<std::uint64_t>(features.width) * static_cast<std::uint64_t>(features.height);
  for (std::size_t wanted = PictureReader::kHeadBytes;; wanted *= 2) {
    const std::size_t had = start.size();
    start.resize(std::min(wanted, kMaxHeaderBytes));
    start.resize(had + file.read(std::span(start).subspan(had)));
    const bool whole = start.size() < std::min(wanted, kMaxHeaderBytes);
    const std::optional<WebpCodedChunks> chunks = findCodedChunks(start);
    LosslessParse parse = LosslessParse::CutShort;
    LosslessHeader header;
    // A lossless picture takes four bytes a pixel, coded alpha five.
    std::uint64_t buffers = 0;
    if (chunks && chunks->lossless) {
      parse = readLosslessHeader(std::span(start).subspan(*chunks->lossless), header);
      buffers = pixels * 4;
    } else if (chunks && chunks->alpha) {
      parse =
          readAlphaHeader(std::span(start).subspan(*chunks->alpha), features.width, features.height, header);
      buffers = pixels * 5;
    } else if (chunks) {
      return;  // lossy, without coded alpha
    }
    if (parse == LosslessParse::Malformed) throw DecodeFailure(describe(VP8_STATUS_BITSTREAM_ERROR));
    if (parse == LosslessParse::Done) {
      const std::uint64_t tables =
          header.groups * kGroupTableEntries[header.colourCacheBits] * kTableEntryBytes;
      if (buffers + tables > kMaxDecoderBytes) refuseForMemory();
      return;
    }
    if (whole) throw DecodeFailure(describe(VP8_STATUS_NOT_ENOUGH_DATA));
    if (wanted >= kMaxHeaderBytes) refuseForMemory();
  }
}

// How much of the file libwebp is handed at a time; it keeps only what it
// has not decoded yet, and decodes all of it, so a piece is also what may
// be decoded below the kept rows.
constexpr std::size_t kInputChunkBytes = std::size_t{16} * 1024;

// The rows of the kept part that the decoder has written for good.
int rowsOut(const WebPIDecoder* decoder) {
  int rows = 0;
  WebPIDecGetRGB(decoder, &rows, nullptr, nullptr, nullptr);
  return rows;
}

}  // namespace

Image decodeWebp(PictureReader& file, Size visible, int maxSide) {
  WebPDecoderConfig config;
  if (WebPInitDecoderConfig(&config) == 0) throw DecodeFailure("libwebp version mismatch");
  check(WebPGetFeatures(file.head().data(), file.head().size(), &config.input));
  checkPictureSide(config.input.width, config.input.height, maxSide);
  if (config.input.has_animation != 0) throw DecodeFailure("animated WebP");
  checkDecodingMemory(config.input);
  std::vector<std::uint8_t> start;
  checkLosslessHeaders(file, config.input, start);
  const Size kept = keptPart(config.input.width, config.input.height, visible);
  if (kept.width == 0 || kept.height == 0) return Image();

  // libwebp writes every pixel of it.
  Image picture = Image::forOverwrite(kept.width, kept.height);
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
  VP8StatusCode status = WebPIAppend(decoder.get(), start.data(), start.size());
  std::vector<std::uint8_t>().swap(start);  // libwebp keeps its own copy of what it still needs
  std::vector<std::uint8_t> chunk(kInputChunkBytes);
  // libwebp's incremental decoder goes on below the cropped rows to the
  // picture's end; the rest of the file is not handed over once the kept
  // rows are out.
  while (status == VP8_STATUS_SUSPENDED && rowsOut(decoder.get()) < kept.height) {
    const std::size_t got = file.read(chunk);
    if (got == 0)
      status = VP8_STATUS_NOT_ENOUGH_DATA;
    else
      status = WebPIAppend(decoder.get(), chunk.data(), got);
  }
  if (status != VP8_STATUS_SUSPENDED) check(status);
  clearPadding(picture.row(0), static_cast<std::size_t>(kept.width) * static_cast<std::size_t>(kept.height));
  return picture;
}

}  // namespace rvz
