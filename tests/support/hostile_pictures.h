#pragma once

// Files that once crashed, froze or flooded a screen, or cost hundreds of
// megabytes or seconds, with what the loader must make of each: the same
// table for both homes.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "home_picture_loader.h"
#include "picture_bytes.h"
#include "picture_files.h"
#include "temp_folder.h"

namespace rvz::test {

enum class Outcome { Shown, Undecodable, OtherFailure, Crashed, TimedOut };

struct HostileCase {
  const char* name;
  // Puts the file where the test can load it and returns its path.
  std::function<std::string(TempFolder&)> file;
  Outcome expected;
  const char* reasonPart;  // what the message must say beyond the path
};

// The bound on every file: this far above the window's own pixels, this
// long.
constexpr long kMaxDecodeGrowthKib = 64 * 1024;
constexpr double kMaxDecodeSeconds = 1.0;

inline std::function<std::string(TempFolder&)> written(std::function<Bytes()> content) {
  return [content = std::move(content)](TempFolder& folder) {
    const std::string path = (folder.path() / "picture.jpg").string();
    writeBytes(path, content());
    return path;
  };
}

// A committed fixture, or one the fixture script makes in the build.
inline std::function<std::string(TempFolder&)> committed(const char* name) {
  return [name](TempFolder&) { return testDataPath(std::string(TEST_DATA_DIR) + "/pictures/" + name); };
}
inline std::function<std::string(TempFolder&)> generated(const char* name) {
  return [name](TempFolder&) { return testDataPath(std::string(GENERATED_PICTURES_DIR) + "/" + name); };
}

// The headers of a progressive grey JPEG of `side` x `side` and the start
// of its first scan: it keeps two bytes a pixel until its last scan.
inline Bytes progressiveJpegHeaders(std::uint16_t side) {
  Bytes b = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
  b.insert(b.end(), 64, 1);
  const auto hi = static_cast<unsigned char>(side >> 8);
  const auto lo = static_cast<unsigned char>(side);
  b.insert(b.end(), {0xFF, 0xC2, 0, 11, 8, hi, lo, hi, lo, 1, 1, 0x11, 0});
  b.insert(b.end(), {0xFF, 0xC4, 0, 20, 0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  b.insert(b.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 0, 0});
  b.insert(b.end(), 64, 0);
  return b;
}

inline const HostileCase kHostilePictures[] = {
    // Files that once crashed, froze or flooded a screen.
    {"WebpHeaderWithSvgText", committed("webp_with_svg_text.webp"), Outcome::Undecodable, ""},
    {"PngCutInsideTextChunk", committed("png_cut_in_metadata.png"), Outcome::Undecodable, ""},
    {"GifZeroHighFirstFrameThenHuge", committed("gif_zero_high_first_frame.gif"), Outcome::Undecodable,
     "over the limit of 16384"},
    {"GifZeroHighFirstFrameThenLarge", committed("gif_zero_high_first_frame_second_in_limit.gif"),
     Outcome::Undecodable, "first frame has no pixels"},
    {"PpmWithHashAfterWidth", committed("ppm_hash_after_width.ppm"), Outcome::Undecodable,
     "not a picture format that can be shown"},
    {"Jpeg704ValidScans", committed("jpeg_704_scans.jpg"), Outcome::Undecodable, "more than 100 scans"},
    // Valid files within the limits that cost hundreds of megabytes or
    // seconds when read whole or decoded without a bound.
    {"Gif80MillionExtensionBlocks", generated("gif_80_million_extension_blocks.gif"), Outcome::Shown, ""},
    {"ProgressiveJpeg5800ThreeScansEach", generated("jpeg_progressive_5800.jpg"), Outcome::Undecodable,
     "needs more than 48 MiB to decode"},
    {"LosslessWebp65536Groups", generated("webp_lossless_65536_groups.webp"), Outcome::Undecodable,
     "needs more than 48 MiB to decode"},
    {"WebpAlpha65536Groups", generated("webp_alpha_65536_groups.webp"), Outcome::Undecodable,
     "needs more than 48 MiB to decode"},
    // Interlaced, half of the picture is decoded whatever the window shows.
    {"InterlacedPng16384Grey", generated("png_interlaced_16384_gray.png"), Outcome::Undecodable,
     "over the limit of 64 million for an interlaced PNG"},
    {"InterlacedPng16384Rgba", generated("png_interlaced_16384_rgba.png"), Outcome::Undecodable,
     "over the limit of 64 million for an interlaced PNG"},
    {"InterlacedPng16384Rgba16", generated("png_interlaced_16384_rgba16.png"), Outcome::Undecodable,
     "over the limit of 64 million for an interlaced PNG"},
    {"InterlacedPng8000Rgba", generated("png_interlaced_8000_rgba.png"), Outcome::Shown, ""},
    // Broken files of every format.
    {"TruncatedJpeg", written([] { return firstHalf(encodeJpeg(patternPicture(64, 64), 90)); }),
     Outcome::Undecodable, "Premature end of JPEG file"},
    {"TruncatedPng", written([] { return firstHalf(encodePng(patternPicture(64, 64))); }),
     Outcome::Undecodable, ""},
    {"TruncatedGif", written([] { return firstHalf(encodeGif(patternPicture(12, 12))); }),
     Outcome::Undecodable, ""},
    {"TruncatedBmp", written([] { return firstHalf(encodeBmp(patternPicture(64, 64))); }),
     Outcome::Undecodable, "pixel data cut short"},
    {"TruncatedWebp", written([] { return firstHalf(encodeWebp(patternPicture(64, 64))); }),
     Outcome::Undecodable, ""},
    {"ZeroBytes", written([] { return Bytes(); }), Outcome::Undecodable, "not a picture format"},
    {"Text", written([] { return Bytes{'h', 'e', 'l', 'l', 'o', '\n'}; }), Outcome::Undecodable,
     "not a picture format"},
    {"JpegMagicThenGarbage", written([] { return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 'n', 'o', 'p', 'e'}; }),
     Outcome::Undecodable, ""},
    // Headers at the limit with no data behind them: nothing the size of
    // the declared picture may be allocated.
    {"PngHeaderAtTheLimitOnly", written([] { return pngHeader(16384, 16384); }), Outcome::Undecodable, ""},
    {"PngHeaderWithoutPixels", written([] { return pngHeader(0, 5); }), Outcome::Undecodable, "no pixels"},
    {"JpegAtTheLimitCutShort",
     written([] { return withJpegSize(encodeJpeg(patternPicture(8, 8), 90), 16384, 16384); }),
     Outcome::Undecodable, ""},
    {"ProgressiveJpegAtTheLimit", written([] { return progressiveJpegHeaders(16384); }), Outcome::Undecodable,
     "needs more than 48 MiB to decode"},
    // A whole picture still comes through this way.
    {"GoodPng", written([] { return encodePng(patternPicture(64, 64)); }), Outcome::Shown, ""},
};

inline std::string hostileCaseName(const testing::TestParamInfo<HostileCase>& p) { return p.param.name; }

}  // namespace rvz::test
