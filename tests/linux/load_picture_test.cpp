/*
 * Writes small picture files into a temporary folder, decodes them with LinuxPictureLoader and
 * compares the result with a known picture or an expected refusal. Lossless formats must return
 * the exact source pixels, while a JPEG is held to TurboJPEG's own output and to a bound on its
 * distance from the source. Broken, oversized and irregular files must end in a DecodeFailure that
 * names the path. A separate table hands raw header bytes straight to declaredPictureSize, without
 * a file or a decode.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "common/failures.h"
#include "picture_files.h"
#include "pixels/picture_format.h"
#include "platform/linux/linux_picture_loader.h"
#include "temp_folder.h"

namespace rvz {
namespace {

// The whole picture, as far as the limits allow.
Image decode(const std::string& path) { return LinuxPictureLoader().loadPicture(path, {65536, 65536}); }

using test::Bytes;

std::string save(test::TempFolder& folder, const std::string& name, const Bytes& bytes) {
  const std::string path = (folder.path() / name).string();
  test::writeBytes(path, bytes);
  return path;
}

// TurboJPEG's own decode of the same bytes, the reference for a lossy file.
Image turboDecode(const Bytes& jpeg, int width, int height) {
  const std::unique_ptr<void, decltype(&tjDestroy)> tj(tjInitDecompress(), &tjDestroy);
  Image out(width, height);
  // A pitch of 0 means tightly packed rows, so the whole picture is written through the pointer to
  // row 0; this needs Image to keep its rows contiguous.
  EXPECT_EQ(tjDecompress2(tj.get(), jpeg.data(), jpeg.size(), reinterpret_cast<unsigned char*>(out.row(0)),
                          width, 0, height, TJPF_BGRX, 0),
            0);
  // TJPF_BGRX leaves the fourth byte undefined. It is cleared so that a comparison cannot fail on
  // bits that carry no colour.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) out.set(x, y, out.at(x, y) & 0x00FFFFFF);
  }
  return out;
}

// Largest difference over the three low bytes: 0x808080 against 0x7F8090 gives 16, 0 and 1, so 16.
// The casts come before the subtraction because an unsigned difference would wrap instead of going
// negative.
int channelDistance(Pixel a, Pixel b) {
  int worst = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    worst = std::max(worst,
                     std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
  }
  return worst;
}

// Passes only when decode throws a DecodeFailure whose text holds both the path and reasonPart. An
// exception of another type is not caught here and fails the calling test.
void expectUndecodable(const std::string& path, const std::string& reasonPart = "") {
  try {
    decode(path);
    ADD_FAILURE() << "decoded " << path;
  } catch (const DecodeFailure& failure) {
    EXPECT_NE(std::string(failure.what()).find(path), std::string::npos) << failure.what();
    EXPECT_NE(std::string(failure.what()).find(reasonPart), std::string::npos) << failure.what();
  }
}

struct LosslessCase {
  // Serves as the file's extension and as the test's name, so it must be alphanumeric and unique
  // in the table.
  const char* name;
  std::function<Bytes(const Image&)> encode;
};

class LosslessFormat : public testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessFormat, DecodesExactPixelsAtOwnSize) {
  test::TempFolder folder;
  const Image picture = test::patternPicture(7, 5);
  const std::string path =
      save(folder, std::string("picture.") + GetParam().name, GetParam().encode(picture));
  EXPECT_EQ(decode(path), picture);
}

// encodePng is also called with raw ARGB values, so its bare name would not tell std::function
// which form to take; the lambda picks the one for an Image.
INSTANTIATE_TEST_SUITE_P(
    Formats, LosslessFormat,
    testing::Values(LosslessCase{"png", [](const Image& p) { return test::encodePng(p); }},
                    LosslessCase{"bmp", test::encodeBmp}, LosslessCase{"gif", test::encodeGif}),
    [](const testing::TestParamInfo<LosslessCase>& p) { return p.param.name; });

// 33 by 17 is one past a multiple of 8 both ways, so the last column and row fall into partly
// filled JPEG blocks. The bound of 40 ties the output to the source picture, which agreement
// between two decoders alone would not.
TEST(LinuxPictureLoader, JpegMatchesTurboJpegAndIsCloseToTheOriginal) {
  test::TempFolder folder;
  const Image picture = test::patternPicture(33, 17);
  const Bytes jpeg = test::encodeJpeg(picture, 95);
  const Image decoded = decode(save(folder, "photo.jpg", jpeg));
  EXPECT_EQ(decoded, turboDecode(jpeg, 33, 17));
  int worst = 0;
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 33; ++x) worst = std::max(worst, channelDistance(decoded.at(x, y), picture.at(x, y)));
  }
  EXPECT_LE(worst, 40);
  EXPECT_EQ(decode(save(folder, "white.jpg", test::encodeJpeg(Image(9, 9, kWhite), 100))),
            Image(9, 9, kWhite));
}

TEST(LinuxPictureLoader, FormatFollowsContentNotName) {
  test::TempFolder folder;
  const Image picture = test::patternPicture(4, 3);
  EXPECT_EQ(decode(save(folder, "really_a_png.jpg", test::encodePng(picture))), picture);
  EXPECT_EQ(decode(save(folder, "no_extension", test::encodeBmp(picture))), picture);
}

TEST(LinuxPictureLoader, TransparencyIsCompositedOverBlack) {
  test::TempFolder folder;
  // Pixels run row by row, so the third value lands at (0, 1). Its alpha of 0x80 over black gives
  // 255 * 128 / 255 = 128, with 1 allowed for rounding. The second is white with alpha 0 and must
  // come out black.
  const std::vector<std::uint32_t> argb = {0xFFFF0000, 0x00FFFFFF, 0x80FFFFFF, 0xFF00FF00};
  const Image decoded = decode(save(folder, "alpha.png", test::encodePng(argb, 2, 2, true)));
  EXPECT_EQ(decoded.at(0, 0), rgb(255, 0, 0));
  EXPECT_EQ(decoded.at(1, 0), kBlack);
  EXPECT_LE(channelDistance(decoded.at(0, 1), rgb(128, 128, 128)), 1);
  EXPECT_EQ(decoded.at(1, 1), rgb(0, 255, 0));
}

Bytes firstHalf(Bytes bytes) {
  bytes.resize(bytes.size() / 2);
  return bytes;
}

struct BrokenCase {
  const char* name;
  // A function rather than the bytes, so that the encoders run inside the test that needs them and
  // not while the table is initialised.
  std::function<Bytes()> content;
  const char* reasonPart;  // what the message must say beyond the path
};

// The truncated JPEG has its reason pinned because libjpeg reports an early end as a mere warning
// and carries on with filler; the loader has to turn that into a failure.
const BrokenCase kBroken[] = {
    {"TruncatedJpeg", [] { return firstHalf(test::encodeJpeg(test::patternPicture(64, 64), 90)); },
     "Premature end of JPEG file"},
    {"TruncatedPng", [] { return firstHalf(test::encodePng(test::patternPicture(64, 64))); }, ""},
    {"TruncatedGif", [] { return firstHalf(test::encodeGif(test::patternPicture(12, 12))); }, ""},
    {"TruncatedBmp", [] { return firstHalf(test::encodeBmp(test::patternPicture(64, 64))); }, ""},
    {"ZeroBytes", [] { return Bytes(); }, ""},
    {"TextNamedJpg", [] { return Bytes{'h', 'e', 'l', 'l', 'o', '\n'}; }, ""},
    {"JpegMagicThenGarbage", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 'n', 'o', 'p', 'e'}; }, ""},
};

class BrokenFile : public testing::TestWithParam<BrokenCase> {};

TEST_P(BrokenFile, IsADecodeFailureNamingTheFile) {
  test::TempFolder folder;
  expectUndecodable(save(folder, "broken.jpg", GetParam().content()), GetParam().reasonPart);
}

INSTANTIATE_TEST_SUITE_P(Files, BrokenFile, testing::ValuesIn(kBroken),
                         [](const testing::TestParamInfo<BrokenCase>& p) { return p.param.name; });

// A PNG signature and header chunk declaring the size, and nothing else: the
// decoder would have to allocate the whole picture before finding the end.
Bytes pngHeader(std::uint32_t width, std::uint32_t height) {
  Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (const std::uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift));
  }
  // Bit depth 8, colour type 2 and three zero fields complete the 13 bytes. The last four zeros
  // stand where the checksum belongs, so the size has to be found without relying on it.
  b.insert(b.end(), {8, 2, 0, 0, 0, 0, 0, 0, 0});
  return b;
}

// A real JPEG whose frame header is patched to declare another size.
Bytes jpegDeclaring(std::uint16_t width, std::uint16_t height) {
  Bytes b = test::encodeJpeg(test::patternPicture(8, 8), 90);
  // Searches for 0xFF 0xC0, the start of a baseline frame. Marker, length and precision take five
  // bytes, then height comes before width, high byte first: 20000 is stored as 0x4E, 0x20. The
  // bound on i keeps the last write, at i + 8, inside the buffer.
  for (std::size_t i = 2; i + 9 < b.size(); ++i) {
    if (b[i] == 0xFF && b[i + 1] == 0xC0) {
      b[i + 5] = static_cast<unsigned char>(height >> 8);
      b[i + 6] = static_cast<unsigned char>(height);
      b[i + 7] = static_cast<unsigned char>(width >> 8);
      b[i + 8] = static_cast<unsigned char>(width);
      return b;
    }
  }
  ADD_FAILURE() << "no frame header";
  return b;
}

TEST(LinuxPictureLoader, RefusesPicturesOverTheSizeLimitBeforeDecoding) {
  test::TempFolder folder;
  expectUndecodable(save(folder, "huge.png", pngHeader(20000, 20000)), "over the limit");
  // One past the limit on one side and 1 on the other keeps the pixel count small, so a check of
  // the area alone could miss these two.
  expectUndecodable(save(folder, "wide.png", pngHeader(kMaxPictureSide + 1, 1)), "over the limit");
  expectUndecodable(save(folder, "tall.png", pngHeader(1, kMaxPictureSide + 1)), "over the limit");
  expectUndecodable(save(folder, "huge.jpg", jpegDeclaring(20000, 20000)), "over the limit");
  // The sides are passed as 16 bits, so kMaxPictureSide + 1 must not exceed 65535 or the declared
  // height would wrap.
  expectUndecodable(save(folder, "tall.jpg", jpegDeclaring(8, kMaxPictureSide + 1)), "over the limit");
}

// The limit is inclusive; with the refusals at one past it, this fixes the boundary from both
// sides.
TEST(LinuxPictureLoader, DecodesAPictureExactlyAtTheSizeLimit) {
  test::TempFolder folder;
  const Image line(kMaxPictureSide, 1, rgb(1, 2, 3));
  EXPECT_EQ(decode(save(folder, "line.png", test::encodePng(line))), line);
}

TEST(LinuxPictureLoader, RefusesWhatIsNotARegularFile) {
  test::TempFolder folder;
  const std::string fifo = (folder.path() / "fifo.jpg").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  expectUndecodable(fifo);  // and does not hang waiting for a writer
  expectUndecodable(folder.makeFolder("folder.jpg").string());
  expectUndecodable((folder.path() / "missing.jpg").string());
}

// Each format's header, written out by hand, and the size it declares.
struct HeaderCase {
  const char* name;
  Bytes header;
  // No value means that the bytes must yield no size at all, not a size of zero.
  std::optional<PictureSize> size;
};

// Only lengthens: a header already longer than size is kept whole.
Bytes withPadding(Bytes b, std::size_t size) {
  b.resize(std::max(b.size(), size), 0);
  return b;
}

// A GIF's size comes from its screen and frame together: a 10 by 10 screen with a frame 20000 wide
// and 5 high gives 20000 by 10, the larger of each, and a screen without a frame gives nothing. A
// top-down BMP stores its height as -480, which must be reported as 480.
const HeaderCase kHeaders[] = {
    {"Png", pngHeader(640, 480), PictureSize{640, 480}},
    {"PngWithoutHeaderChunk", withPadding({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, 30), std::nullopt},
    {"GifScreenOnly", {'G', 'I', 'F', '8', '9', 'a', 0x20, 0x03, 0x58, 0x02, 0, 0, 0, ';'}, std::nullopt},
    {"GifFrameLargerThanScreen",
     {'G', 'I',  'F', '8', '9', 'a',  10,   0, 10, 0, 0x80, 0, 0, 1, 2, 3, 4, 5, 6,  // 2-colour table
      '!', 0xF9, 4,   0,   0,   0,    0,    0,                                       // graphic control
      ',', 0,    0,   0,   0,   0x20, 0x4E, 5, 0,  0},
     PictureSize{20000, 10}},
    {"BmpInfoHeaderTopDown",
     withPadding(
         {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 0x80, 2, 0, 0, 0x20, 0xFE, 0xFF, 0xFF},
         54),
     PictureSize{640, 480}},
    {"BmpCoreHeader",
     withPadding({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0, 3, 0, 2, 0}, 26),
     PictureSize{3, 2}},
    {"Qoi", {'q', 'o', 'i', 'f', 0, 0, 0x4E, 0x20, 0, 0, 0, 7, 3, 0}, PictureSize{20000, 7}},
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
    {"WebpLossless",
     // width - 1 = 639 and height - 1 = 479 in 14 bits each, least significant first
     withPadding({'R', 'I', 'F', 'F', 0, 0, 0, 0,    'W',  'E',  'B',  'P', 'V',
                  'P', '8', 'L', 0,   0, 0, 0, 0x2F, 0x7F, 0xC2, 0x77, 0x00},
                 30),
     PictureSize{640, 480}},
    {"PnmWithComment",
     {'P', '6', '\n', '#', ' ', 'm', 'e', '\n', '1', '2', ' ', '3', '4', '\n', '2', '5', '5'},
     PictureSize{12, 34}},
    {"Tiff", withPadding({'I', 'I', 42, 0, 8, 0, 0, 0}, 30), std::nullopt},
    {"Text", {'h', 'e', 'l', 'l', 'o'}, std::nullopt},
};

class DeclaredSize : public testing::TestWithParam<HeaderCase> {};

TEST_P(DeclaredSize, IsReadFromTheHeader) {
  const auto size = declaredPictureSize(GetParam().header);
  // Ends the test when only one of the two has a size, so the fields below are compared only when
  // both exist.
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
