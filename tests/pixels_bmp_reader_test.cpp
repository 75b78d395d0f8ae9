/*
 * Checks the bitmap reader by building small files in memory and comparing the decoded image, or
 * the reason of the failure, with one written by hand. `bmp` turns a `BmpSpec` into bytes, the
 * `readBmp` helper streams them through a `PictureReader`, and two parameterised suites run the
 * tables `kGood` and `kBad`. Separate tests cover the 12-byte header, which `bmp` cannot write,
 * and the limit on the visible part. Damaged files come from sound ones by cutting them or
 * overwriting single header bytes, so those patches depend on the exact layout that `bmp` writes.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "common/failures.h"
#include "pixels/bmp_reader.h"

namespace rvz {
namespace {

using Bytes = std::vector<unsigned char>;

// The reader on a file in memory, read as a stream as a file on disk is.
Image readBmp(const Bytes& file, Size visible) {
  MemoryInput input(file);
  PictureReader reader(input);
  // The qualified name selects the library's function, which takes a reader, over this helper of
  // the same name.
  return rvz::readBmp(reader, visible);
}

// Larger than each picture in `kGood`, so the visible limit cuts nothing there.
constexpr Size kWhole{1000, 1000};

// Appends the low 16 bits, least significant byte first, as bitmap files store numbers; 0x1234
// becomes 0x34, 0x12. Higher bits are dropped.
void put16(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// A bitmap with an information header of `headerBytes` (40 or more; the
// bit fields, when given, at their place after the first 40), a colour
// table and rows already packed and padded, stored bottom-up unless
// `topDown`.
struct BmpSpec {
  int width = 0;
  int height = 0;
  unsigned bits = 24;
  std::uint32_t compression = 0;
  std::vector<std::uint32_t> masks{};
  std::vector<Pixel> palette{};
  // Needs at least `height` entries, since `bmp` indexes it without a check; each row already
  // holds its padding to a multiple of four bytes.
  std::vector<Bytes> rows{};  // top row first
  bool topDown = false;
  // Only the size that is declared: below 40 the full 40 bytes are still written, which is how a
  // header of unknown size is made.
  std::uint32_t headerBytes = 40;
};

// Lays out the 14-byte file header, the information header, the masks, the colour table and then
// the rows. Masks, filler and colours all gather in `header`, so its final size gives the place
// where the pixels start.
Bytes bmp(const BmpSpec& s) {
  Bytes header;
  put32(header, s.headerBytes);
  put32(header, static_cast<std::uint32_t>(s.width));
  // A negative height marks rows stored from the top; -2 is written as 0xFFFFFFFE.
  put32(header, static_cast<std::uint32_t>(s.topDown ? -s.height : s.height));
  put16(header, 1);
  put16(header, s.bits);
  put32(header, s.compression);
  for (int i = 0; i < 3; ++i) put32(header, 0);
  put32(header, static_cast<std::uint32_t>(s.palette.size()));
  put32(header, 0);
  for (const std::uint32_t m : s.masks) put32(header, m);
  // Fills a longer header with zeros: 40 bytes and three masks make 52, and a declared 124 adds 72
  // more. This must come before the colours, which follow the whole header.
  header.resize(std::max<std::size_t>(header.size(), s.headerBytes), 0);
  for (const Pixel p : s.palette) put32(header, p);
  Bytes data;
  for (int y = 0; y < s.height; ++y) {
    // Bottom-up files begin with the last row: for height 2, y = 0 takes `rows[1]`.
    const Bytes& row = s.rows[static_cast<std::size_t>(s.topDown ? y : s.height - 1 - y)];
    data.insert(data.end(), row.begin(), row.end());
  }
  Bytes out = {'B', 'M'};
  put32(out, static_cast<std::uint32_t>(14 + header.size() + data.size()));
  put32(out, 0);
  // The offset of the pixels counts the colour table too: with a 40-byte header and two colours it
  // is 14 + 40 + 8 = 62.
  put32(out, static_cast<std::uint32_t>(14 + header.size()));
  out.insert(out.end(), header.begin(), header.end());
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// Fills an image row by row from the top. The number of pixels must be a multiple of `width`,
// because the height comes from an integer division.
Image picture(int width, const std::vector<Pixel>& pixels) {
  Image out(width, static_cast<int>(pixels.size()) / width);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    out.set(static_cast<int>(i) % width, static_cast<int>(i) / width, pixels[i]);
  }
  return out;
}

constexpr Pixel kRed = rgb(255, 0, 0);
constexpr Pixel kGreen = rgb(0, 255, 0);
constexpr Pixel kBlue = rgb(0, 0, 255);

struct GoodCase {
  const char* name;
  // A function, so the file is built when its test runs and not while the table is initialised.
  std::function<Bytes()> file;
  Image expected;
};

const GoodCase kGood[] = {
    {"TwentyFourBitsBottomUp",
     [] {
       // Pixels are stored blue, green, red, so {0, 0, 255} is red. Two pixels take 6 bytes and
       // each row gets 2 more as padding.
       return bmp(
           {.width = 2, .height = 2, .rows = {{0, 0, 255, 0, 255, 0, 0, 0}, {255, 0, 0, 1, 2, 3, 0, 0}}});
     },
     picture(2, {kRed, kGreen, kBlue, rgb(3, 2, 1)})},
    {"TwentyFourBitsTopDown",
     [] {
       return bmp({.width = 1, .height = 2, .rows = {{0, 0, 255, 0}, {255, 0, 0, 0}}, .topDown = true});
     },
     picture(1, {kRed, kBlue})},
    {"ThirtyTwoBitsIgnoreTheFourthByte",
     [] {
       return bmp({.width = 2, .height = 1, .bits = 32, .rows = {{1, 2, 3, 0x80, 0, 0, 255, 0xFF}}});
     },
     picture(2, {rgb(3, 2, 1), kRed})},
    {"ThirtyTwoBitsWithBitFields",
     [] {
       // red in the lowest byte, blue in the third
       return bmp({.width = 1,
                   .height = 1,
                   .bits = 32,
                   .compression = 3,
                   .masks = {0x000000FF, 0x0000FF00, 0x00FF0000},
                   .rows = {{10, 20, 30, 0}}});
     },
     picture(1, {rgb(10, 20, 30)})},
    {"SixteenBitsFiveFiveFive",
     [] {
       // Without masks, 16 bits hold five per colour: the bytes 0x00, 0x7C form 0x7C00, full red,
       // and 0x1F, 0x00 form 0x001F, full blue.
       return bmp({.width = 2, .height = 1, .bits = 16, .rows = {{0x00, 0x7C, 0x1F, 0x00}}});
     },
     picture(2, {kRed, kBlue})},
    {"SixteenBitsFiveSixFive",
     [] {
       // The masks give green six bits: 0x07E0 is full green and 0xF800 full red.
       return bmp({.width = 2,
                   .height = 1,
                   .bits = 16,
                   .compression = 3,
                   .masks = {0xF800, 0x07E0, 0x001F},
                   .rows = {{0xE0, 0x07, 0x00, 0xF8}}});
     },
     picture(2, {kGreen, kRed})},
    {"EightBitsPalette",
     [] {
       return bmp({.width = 3,
                   .height = 1,
                   .bits = 8,
                   .palette = {0xFF0000, 0x00FF00},
                   .rows = {{1, 0, 7, 0}}});  // 7 is past the table
     },
     picture(3, {kGreen, kRed, kBlack})},
    {"FourBitsPalette",
     [] {
       // The high half of a byte is the left pixel: 0x12, 0x10 gives indices 1, 2, 1, and the last
       // half byte is filler.
       return bmp({.width = 3,
                   .height = 1,
                   .bits = 4,
                   .palette = {0x000000, 0x0000FF, 0xFFFFFF},
                   .rows = {{0x12, 0x10, 0, 0}}});
     },
     picture(3, {kBlue, kWhite, kBlue})},
    {"OneBitPalette",
     [] {
       // The highest bit is the leftmost pixel; the tenth pixel is the second bit of the second
       // byte.
       return bmp({.width = 10,
                   .height = 1,
                   .bits = 1,
                   .palette = {0x000000, 0xFFFFFF},
                   .rows = {{0b10100000, 0b01000000, 0, 0}}});
     },
     picture(10, {kWhite, kBlack, kWhite, kBlack, kBlack, kBlack, kBlack, kBlack, kBlack, kWhite})},
    {"VersionFiveHeader",
     [] {
       // Here the masks lie inside the 124-byte header, not after it, and the pixels follow at
       // 138. The bytes 30, 20, 10 read as 0x0A141E, so red is 10.
       return bmp({.width = 1,
                   .height = 1,
                   .bits = 32,
                   .compression = 3,
                   .masks = {0x00FF0000, 0x0000FF00, 0x000000FF},
                   .rows = {{30, 20, 10, 0}},
                   .headerBytes = 124});
     },
     picture(1, {rgb(10, 20, 30)})},
};

class GoodBitmap : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodBitmap, DecodesItsPixels) { EXPECT_EQ(readBmp(GetParam().file(), kWhole), GetParam().expected); }

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within the suite.
INSTANTIATE_TEST_SUITE_P(Bitmaps, GoodBitmap, testing::ValuesIn(kGood),
                         [](const testing::TestParamInfo<GoodCase>& p) { return p.param.name; });

TEST(BmpReader, CoreHeaderWithThreeByteColourTable) {
  // The pixels start at 32: 14 bytes of file header, 12 of core header and two colours of three
  // bytes. This header has 16-bit sizes and no padding byte in its colours.
  Bytes file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0, 0};
  file.insert(file.end(), {12, 0, 0, 0, 2, 0, 1, 0, 1, 0, 1, 0});  // 2 x 1, 1 bit
  file.insert(file.end(), {0, 0, 0, 255, 0, 0});                   // black, blue
  file.insert(file.end(), {0b01000000, 0, 0, 0});
  EXPECT_EQ(readBmp(file, kWhole), picture(2, {kBlack, kBlue}));
}

TEST(BmpReader, KeepsOnlyTheVisiblePart) {
  const Bytes file =
      bmp({.width = 2, .height = 2, .rows = {{0, 0, 255, 0, 255, 0, 0, 0}, {255, 0, 0, 1, 2, 3, 0, 0}}});
  // The limit keeps the top-left corner as seen, although the file stores the bottom row first.
  EXPECT_EQ(readBmp(file, {1, 1}), picture(1, {kRed}));
  EXPECT_EQ(readBmp(file, {2, 1}), picture(2, {kRed, kGreen}));
  EXPECT_EQ(readBmp(file, {0, 0}), Image());
}

struct BadCase {
  const char* name;
  std::function<Bytes()> file;
  const char* reason;
};

// A sound file of 70 bytes: 14 + 40 for the headers and two rows of 8.
Bytes good() {
  return bmp({.width = 2, .height = 2, .rows = {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}});
}

Bytes cut(Bytes b, std::size_t size) {
  b.resize(size);
  return b;
}

const BadCase kBad[] = {
    {"PixelsCutShort", [] { return cut(good(), good().size() - 1); }, "pixel data cut short"},
    {"HeaderCutShort", [] { return cut(good(), 30); }, "bitmap header cut short"},
    {"HeaderOfUnknownSize",
     [] {
       return bmp({.width = 1, .height = 1, .rows = {{0, 0, 0, 0}}, .headerBytes = 20});
     },
     "unknown bitmap header"},
    {"HugeDeclaredOverTinyData",
     [] {
       Bytes b = good();
       // The width starts at byte 18, after the file header and the header's own size field.
       b[18] = 0xFF;
       b[19] = 0x3F;  // 16383 wide
       return b;
     },
     "pixel data cut short"},
    {"NoWidth", [] { return bmp({.width = 0, .height = 1, .rows = {{}}}); }, "no pixels"},
    {"RunLengthCompressed",
     [] {
       return bmp(
           {.width = 1, .height = 1, .bits = 8, .compression = 1, .palette = {0}, .rows = {{0, 0, 0, 0}}});
     },
     "compressed bitmap"},
    {"TwoBitsPerPixel",
     [] {
       return bmp({.width = 1, .height = 1, .bits = 2, .rows = {{0, 0, 0, 0}}});
     },
     "unknown bits per pixel"},
    {"ColourTableCutShort",
     [] {
       Bytes b = bmp({.width = 1, .height = 1, .bits = 8, .palette = {0}, .rows = {{0, 0, 0, 0}}});
       // The count of colours used is at 14 + 32 = 46. It asks for 800 bytes of table where only 8
       // bytes remain.
       b[46] = 200;  // 200 colours used
       return b;
     },
     "colour table cut short"},
    {"DataOffsetPastTheEnd",
     [] {
       Bytes b = good();
       // Bytes 10 and 11 are the low half of the pixel offset, which becomes 65535 in a file of 70
       // bytes.
       b[10] = 0xFF;
       b[11] = 0xFF;
       return b;
     },
     "pixel data cut short"},
};

class BadBitmap : public testing::TestWithParam<BadCase> {};

TEST_P(BadBitmap, IsRefusedWithItsReason) {
  try {
    readBmp(GetParam().file(), kWhole);
    // Reached only when nothing was thrown; without it a file that decodes would pass.
    ADD_FAILURE() << "decoded";
  } catch (const DecodeFailure& failure) {
    EXPECT_STREQ(failure.what(), GetParam().reason);
  }
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, BadBitmap, testing::ValuesIn(kBad),
                         [](const testing::TestParamInfo<BadCase>& p) { return p.param.name; });

}  // namespace
}  // namespace rvz
