/*
 * Checks, on byte arrays written by hand, how a picture's format is told from its first bytes and
 * how its size is read from its headers. Both run as tables: `detectPictureFormat` against
 * `kDetections` and `declaredPictureSize` against `kHeaders`, where an empty optional means that
 * no format or size may be reported. The helpers pad short headers and join GIF blocks, so that a
 * case spells out little beyond the bytes it is about.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "picture_bytes.h"
#include "pixels/picture_format.h"

namespace rvz {
namespace {

using test::Bytes;
using test::pngHeader;

// Appends zeros up to `size` and never shortens, so a header longer than `size` stays whole.
Bytes withPadding(Bytes b, std::size_t size) {
  b.resize(std::max(b.size(), size), 0);
  return b;
}

// Copies the characters without the closing zero, which would otherwise count as a byte of the
// file.
Bytes text(const char* s) { return Bytes(s, s + std::char_traits<char>::length(s)); }

// ---- Detection ---------------------------------------------------------

struct DetectionCase {
  const char* name;
  Bytes start;
  // Empty when the bytes must not be taken for a known format.
  std::optional<PictureFormat> format;
};

// Near misses stand beside the true signatures: RIFF alone is not enough without WEBP at byte 8,
// two JPEG bytes are too few, and one wrong last byte spoils the PNG signature.
const DetectionCase kDetections[] = {
    {"Jpeg", {0xFF, 0xD8, 0xFF, 0xE0}, PictureFormat::Jpeg},
    {"Png", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, PictureFormat::Png},
    {"Gif87a", text("GIF87a"), PictureFormat::Gif},
    {"Gif89a", text("GIF89a"), PictureFormat::Gif},
    {"Bmp", text("BM"), PictureFormat::Bmp},
    {"WebP", {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'E', 'B', 'P'}, PictureFormat::WebP},
    // What no advertising screen needs is refused, whatever it is.
    {"RiffWave", {'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E'}, std::nullopt},
    {"JpegCutAfterTwoBytes", {0xFF, 0xD8}, std::nullopt},
    {"PngSignatureWrong", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, 'x'}, std::nullopt},
    {"Gif88", text("GIF88a"), std::nullopt},
    {"Ppm", text("P6\n1 1\n255\n"), std::nullopt},
    {"Qoi", text("qoif"), std::nullopt},
    {"Tiff", {'I', 'I', 42, 0, 8, 0, 0, 0}, std::nullopt},
    {"Svg", text("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), std::nullopt},
    {"Text", text("hello"), std::nullopt},
    {"Empty", {}, std::nullopt},
};

class Detection : public testing::TestWithParam<DetectionCase> {};

TEST_P(Detection, ReadsTheFirstBytes) { EXPECT_EQ(detectPictureFormat(GetParam().start), GetParam().format); }

INSTANTIATE_TEST_SUITE_P(Starts, Detection, testing::ValuesIn(kDetections),
                         [](const testing::TestParamInfo<DetectionCase>& p) { return p.param.name; });

// ---- Declared size -----------------------------------------------------

// Each format's header, written out by hand, and the size it declares.
struct HeaderCase {
  const char* name;
  Bytes header;
  // Empty when the header must yield no size, because it is cut short, damaged or of a format that
  // is not recognised.
  std::optional<PictureSize> size;
};

// A GIF screen with a 2-colour table, then `blocks`.
Bytes gif(std::uint16_t width, std::uint16_t height, const Bytes& blocks) {
  // Signature, then width and height with the low byte first. 0x80 announces the colour table,
  // whose two entries of three bytes are the values 1 to 6, so `blocks` begin at byte 19.
  Bytes b = {'G',
             'I',
             'F',
             '8',
             '9',
             'a',
             static_cast<unsigned char>(width),
             static_cast<unsigned char>(width >> 8),
             static_cast<unsigned char>(height),
             static_cast<unsigned char>(height >> 8),
             0x80,
             0,
             0,
             1,
             2,
             3,
             4,
             5,
             6};
  b.insert(b.end(), blocks.begin(), blocks.end());
  return b;
}

// A frame at (left, top), its code size and one data sub-block.
Bytes gifFrame(std::uint16_t left, std::uint16_t top, std::uint16_t width, std::uint16_t height) {
  Bytes b = {','};
  // The four numbers are stored in this order, low byte first: a left edge of 65000 is written as
  // 0xE8, 0xFD.
  for (const std::uint16_t v : {left, top, width, height}) {
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
  }
  // No flags, then code size 2, a sub-block of 2 bytes and the zero that ends the data. A walk
  // over the blocks needs these lengths to reach the next frame.
  b.insert(b.end(), {0, 2, 2, 0x4C, 0x01, 0});
  return b;
}

// Joins blocks in file order; `a` is a copy, so shared constants such as `kGraphicControl` stay
// unchanged.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// An extension block to be stepped over: one sub-block of 4 bytes, then the zero that ends it.
const Bytes kGraphicControl = {'!', 0xF9, 4, 0, 0, 0, 0, 0};

// JPEG stores the height before the width, so 0x01, 0xE0, 0x02, 0x80 is 640 x 480. A GIF's size is
// the screen grown to hold each frame reached: left 65000 plus width 10 gives 65010, and top 3
// plus height 10 gives 13. A GIF without a whole frame has none. A top-down bitmap's height
// 0xFFFFFE20 is -480 and counts as 480. Extended WebP stores one less than each side: 0x4E1F is
// 19999, for a width of 20000.
const HeaderCase kHeaders[] = {
    {"Png", pngHeader(640, 480), PictureSize{640, 480}},
    {"PngWithoutHeaderChunk", withPadding({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 30), std::nullopt},
    {"JpegBaseline",
     {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xC0, 0, 11, 8, 0x01, 0xE0, 0x02, 0x80, 1, 1, 0x11, 0},
     PictureSize{640, 480}},
    {"JpegProgressiveAfterFillBytes",
     {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xC2, 0, 11, 8, 0x40, 0x01, 0x40, 0x00, 1, 1, 0x11, 0},
     PictureSize{16384, 16385}},
    {"JpegScanBeforeFrame", {0xFF, 0xD8, 0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0}, std::nullopt},
    {"JpegSegmentRunsOffTheEnd", {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xF0, 0}, std::nullopt},
    {"JpegHuffmanTableIsNoFrame", {0xFF, 0xD8, 0xFF, 0xC4, 0, 2, 0xFF, 0xD9}, std::nullopt},
    {"GifScreenOnly", gif(800, 600, {';'}), std::nullopt},
    {"GifFrameOnScreen", gif(800, 600, kGraphicControl + gifFrame(10, 10, 100, 100) + Bytes{';'}),
     PictureSize{800, 600}},
    {"GifFrameLargerThanScreen", gif(10, 10, kGraphicControl + gifFrame(0, 0, 20000, 5)),
     PictureSize{20000, 10}},
    {"GifFrameOffTheScreen", gif(10, 10, gifFrame(65000, 3, 10, 10)), PictureSize{65010, 13}},
    // Every frame counts, also after a first one without pixels.
    {"GifLaterFrameHuge", gif(10, 10, gifFrame(0, 0, 10, 0) + gifFrame(0, 0, 30000, 30000) + Bytes{';'}),
     PictureSize{30000, 30000}},
    {"GifWalkStopsAtGarbage", gif(10, 10, gifFrame(0, 0, 4, 4) + Bytes{'x'} + gifFrame(0, 0, 30000, 30000)),
     PictureSize{10, 10}},
    {"GifFrameDescriptorCutShort", gif(10, 10, {',', 0, 0, 0}), std::nullopt},
    {"BmpInfoHeaderTopDown",
     withPadding(
         {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0x80, 2, 0, 0, 0x20, 0xFE, 0xFF, 0xFF},
         54),
     PictureSize{640, 480}},
    {"BmpCoreHeader",
     withPadding({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 3, 0, 2, 0}, 26),
     PictureSize{3, 2}},
    {"BmpCutShort", {'B', 'M', 0, 0}, std::nullopt},
    {"WebpExtended",
     withPadding({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E',  'B',  'P', 'V',  'P', '8',
                  'X', 10,  0,   0,   0, 0, 0, 0, 0,   0x1F, 0x4E, 0,   0x63, 0,   0},
                 30),
     PictureSize{20000, 100}},
    {"WebpLossy",
     withPadding({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W',  'E',  'B',  'P',  'V',  'P',  '8',
                  ' ', 0,   0,   0,   0, 0, 0, 0, 0x9D, 0x01, 0x2A, 0x80, 0x02, 0xE0, 0x01},
                 30),
     PictureSize{640, 480}},
    {"WebpLossyWithoutStartCode",
     withPadding({'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '}, 30), std::nullopt},
    {"WebpLossless",
     // width - 1 = 639 and height - 1 = 479 in 14 bits each, least significant first
     withPadding({'R', 'I', 'F', 'F', 0, 0, 0, 0,    'W',  'E',  'B',  'P', 'V',
                  'P', '8', 'L', 0,   0, 0, 0, 0x2F, 0x7F, 0xC2, 0x77, 0x00},
                 30),
     PictureSize{640, 480}},
    {"Ppm", text("P6\n1#\n60000 60000\n255\n"), std::nullopt},
    {"Text", text("hello"), std::nullopt},
};

class DeclaredSize : public testing::TestWithParam<HeaderCase> {};

TEST_P(DeclaredSize, IsReadFromTheHeaders) {
  const auto size = declaredPictureSize(GetParam().header);
  // Must stop the test on a mismatch: below, the expected size is read whenever `size` holds a
  // value, and that is sound only if both do.
  ASSERT_EQ(size.has_value(), GetParam().size.has_value());
  if (size) {
    EXPECT_EQ(size->width, GetParam().size->width);
    EXPECT_EQ(size->height, GetParam().size->height);
  }
}

INSTANTIATE_TEST_SUITE_P(Headers, DeclaredSize, testing::ValuesIn(kHeaders),
                         [](const testing::TestParamInfo<HeaderCase>& p) { return p.param.name; });

}  // namespace
}  // namespace rvz
