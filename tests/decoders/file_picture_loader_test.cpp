// The picture decoders on real files, the same table on both homes.

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// clang-format off
#include <cstdio>  // first: jpeglib.h needs FILE and size_t
#include <jpeglib.h>
// clang-format on

#include "common/failures.h"
#include "home_picture_loader.h"
#include "picture_bytes.h"
#include "picture_files.h"
#include "pixels/picture_input.h"
#include "temp_folder.h"

namespace rvz {
namespace {

using test::Bytes;
using test::channelDistance;
using test::firstHalf;
using test::pngHeader;

// The whole picture, as far as the limits allow.
constexpr Size kWhole{65536, 65536};

Image decode(const std::string& path, Size visible = kWhole) {
  return test::homePictureLoader().loadPicture(path, visible);
}

std::string save(test::TempFolder& folder, const std::string& name, const Bytes& bytes) {
  const std::string path = (folder.path() / name).string();
  test::writeBytes(path, bytes);
  return path;
}

// libjpeg's plainest decode of the same bytes, to RGB triples: the
// reference for a lossy file, free of our layout, cropping and padding.
Image plainJpegDecode(const Bytes& jpeg) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  Image out(static_cast<int>(info.output_width), static_cast<int>(info.output_height));
  std::vector<unsigned char> row(std::size_t{info.output_width} * 3);
  while (info.output_scanline < info.output_height) {
    const int y = static_cast<int>(info.output_scanline);
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&info, rows, 1);
    for (int x = 0; x < out.width(); ++x) {
      const std::size_t at = static_cast<std::size_t>(x) * 3;
      out.set(x, y, rgb(row[at], row[at + 1], row[at + 2]));
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

std::string undecodableReason(const std::string& path, Size visible = kWhole) {
  try {
    decode(path, visible);
  } catch (const DecodeFailure& failure) {
    EXPECT_NE(std::string(failure.what()).find(path), std::string::npos) << failure.what();
    return failure.what();
  }
  ADD_FAILURE() << "decoded " << path;
  return "";
}

void expectUndecodable(const std::string& path, const std::string& reasonPart = "") {
  const std::string reason = undecodableReason(path);
  EXPECT_NE(reason.find(reasonPart), std::string::npos) << reason;
}

// A picture large enough for the memory of the last one of its size to be
// used again, in few enough colours for a GIF.
Image largeFewColourPicture(int width, int height) {
  Image picture = test::patternPicture(width, height);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.set(x, y, picture.at(x, y) & 0xE0E0C0);
  }
  return picture;
}

struct LosslessCase {
  const char* name;
  std::function<Bytes(const Image&)> encode;
};

const LosslessCase kLossless[] = {
    {"png", [](const Image& p) { return test::encodePng(p); }},
    {"bmp", test::encodeBmp},
    {"gif", test::encodeGif},
    {"interlaced_png", test::encodeInterlacedPng},
    {"interlaced_gif", test::encodeInterlacedGif},
    {"webp", [](const Image& p) { return test::encodeWebp(p); }},
};

class LosslessFormat : public testing::TestWithParam<LosslessCase> {};

TEST_P(LosslessFormat, DecodesExactPixelsAtOwnSize) {
  test::TempFolder folder;
  const Image picture = test::patternPicture(7, 5);
  EXPECT_EQ(decode(save(folder, std::string("picture.") + GetParam().name, GetParam().encode(picture))),
            picture);
}

// A picture decoded into the memory of the one before shows nothing of it.
TEST_P(LosslessFormat, LeavesNoTraceOfTheLastPictureOfItsSize) {
  test::TempFolder folder;
  const Image picture = largeFewColourPicture(400, 400);
  const std::string name = std::string("picture.") + GetParam().name;
  EXPECT_EQ(decode(save(folder, "white" + name, GetParam().encode(Image(400, 400, kWhite)))),
            Image(400, 400, kWhite));
  EXPECT_EQ(decode(save(folder, name, GetParam().encode(picture))), picture);
}

// Only the part the window shows is kept, and it is the same part as in
// the whole picture.
TEST_P(LosslessFormat, KeepsOnlyTheVisibleTopLeftPart) {
  test::TempFolder folder;
  // Few enough colours for a GIF.
  Image picture = test::patternPicture(40, 30);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) picture.set(x, y, picture.at(x, y) & 0xE0E0C0);
  }
  const std::string path =
      save(folder, std::string("picture.") + GetParam().name, GetParam().encode(picture));
  for (const Size visible : {Size{13, 7}, Size{40, 9}, Size{5, 30}, Size{100, 100}, Size{0, 0}}) {
    EXPECT_EQ(decode(path, visible), topLeftPart(picture, visible.width, visible.height))
        << visible.width << " x " << visible.height;
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, LosslessFormat, testing::ValuesIn(kLossless),
                         [](const testing::TestParamInfo<LosslessCase>& p) { return p.param.name; });

// A whole PNG written by hand, for the layouts the encoder above does not
// write: `samples` row by row, each row unfiltered, in stored deflate
// blocks, after the colour table when one is given.
Bytes pngFile(int width, int height, unsigned char bitDepth, unsigned char colourType, const Bytes& samples,
              const Bytes& palette = {}) {
  Bytes raw;
  const std::size_t rowBytes = samples.size() / static_cast<std::size_t>(height);
  for (std::size_t row = 0; row < static_cast<std::size_t>(height); ++row) {
    raw.push_back(0);
    raw.insert(raw.end(), samples.begin() + static_cast<std::ptrdiff_t>(row * rowBytes),
               samples.begin() + static_cast<std::ptrdiff_t>((row + 1) * rowBytes));
  }
  Bytes zlib = {0x78, 0x01};
  for (std::size_t at = 0; at < raw.size(); at += 65535) {
    const auto length = static_cast<std::uint16_t>(std::min<std::size_t>(raw.size() - at, 65535));
    zlib.push_back(at + length == raw.size() ? 1 : 0);
    for (const std::uint16_t v : {length, static_cast<std::uint16_t>(~length)}) {
      zlib.push_back(static_cast<unsigned char>(v));
      zlib.push_back(static_cast<unsigned char>(v >> 8));
    }
    zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                raw.begin() + static_cast<std::ptrdiff_t>(at + length));
  }
  std::uint32_t a = 1, b = 0;
  for (const unsigned char byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  test::appendBe32(zlib, b << 16 | a);
  Bytes png =
      pngHeader(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), bitDepth, colourType);
  if (!palette.empty()) test::appendChunk(png, "PLTE", palette, static_cast<std::uint32_t>(palette.size()));
  test::appendChunk(png, "IDAT", zlib, static_cast<std::uint32_t>(zlib.size()));
  test::appendChunk(png, "IEND", {}, 0);
  return png;
}

std::vector<Pixel> pixelsOf(const Image& picture) {
  std::vector<Pixel> pixels;
  for (int y = 0; y < picture.height(); ++y)
    pixels.insert(pixels.end(), picture.row(y), picture.row(y) + picture.width());
  return pixels;
}

// The picture's grey level (its green) in 8 bits a pixel.
Bytes greyPng(const Image& picture) {
  Bytes samples;
  for (const Pixel pixel : pixelsOf(picture)) samples.push_back(static_cast<unsigned char>(pixel >> 8));
  return pngFile(picture.width(), picture.height(), 8, 0, samples);
}

// Each channel v as the 16-bit sample v * 257, which scales back to v exactly.
Bytes rgb16Png(const Image& picture) {
  Bytes samples;
  for (const Pixel pixel : pixelsOf(picture)) {
    for (const int shift : {16, 8, 0})
      samples.insert(samples.end(), 2, static_cast<unsigned char>(pixel >> shift));
  }
  return pngFile(picture.width(), picture.height(), 16, 2, samples);
}

// Every colour of the picture in a colour table, each pixel its index.
Bytes indexedPng(const Image& picture) {
  std::vector<Pixel> colours;
  Bytes samples;
  for (const Pixel pixel : pixelsOf(picture)) {
    auto at = std::find(colours.begin(), colours.end(), pixel);
    if (at == colours.end()) at = colours.insert(colours.end(), pixel);
    samples.push_back(static_cast<unsigned char>(at - colours.begin()));
  }
  Bytes palette;
  for (const Pixel colour : colours) {
    for (const int shift : {16, 8, 0}) palette.push_back(static_cast<unsigned char>(colour >> shift));
  }
  return pngFile(picture.width(), picture.height(), 8, 3, samples, palette);
}

// Like the pattern, with red, green and blue equal: what a grey file keeps exactly.
Image greyPattern(int width, int height) {
  Image picture = test::patternPicture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto grey = static_cast<std::uint8_t>(picture.at(x, y) >> 8);
      picture.set(x, y, rgb(grey, grey, grey));
    }
  }
  return picture;
}

struct PngLayoutCase {
  const char* name;
  std::function<Bytes(const Image&)> write;
  bool grey;  // the layout keeps grey pictures only
};

class PngLayout : public testing::TestWithParam<PngLayoutCase> {};

TEST_P(PngLayout, DecodesExactPixels) {
  test::TempFolder folder;
  const Image picture = GetParam().grey ? greyPattern(7, 5) : test::patternPicture(7, 5);
  EXPECT_EQ(decode(save(folder, "picture.png", GetParam().write(picture))), picture);
}

INSTANTIATE_TEST_SUITE_P(Layouts, PngLayout,
                         testing::Values(PngLayoutCase{"Grey8", greyPng, true},
                                         PngLayoutCase{"Rgb16", rgb16Png, false},
                                         PngLayoutCase{"Indexed8", indexedPng, false}),
                         [](const testing::TestParamInfo<PngLayoutCase>& p) { return p.param.name; });

// An application segment, as a thumbnail would be, full of start-of-scan
// markers: only the scans themselves count towards the scan limit.
TEST(PictureLoader, ScanMarkersInsideASegmentDoNotCountAsScans) {
  test::TempFolder folder;
  Bytes segment = {0xFF, 0xE1, 0x01, 0x92};  // 402 bytes with the length itself
  for (int i = 0; i < 200; ++i) segment.insert(segment.end(), {0xFF, 0xDA});
  const Image picture = test::patternPicture(64, 32);
  Bytes jpeg = test::encodeJpeg(picture, 90);
  const Image plain = decode(save(folder, "plain.jpg", jpeg));
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  EXPECT_EQ(decode(save(folder, "thumbnail.jpg", jpeg)), plain);
}

// `frames` copies of the one frame of a GIF our encoder writes.
Bytes gifRepeatingItsFrame(const Image& picture, int frames) {
  const Bytes one = test::encodeGif(picture);
  const std::size_t frameAt = 13 + 3 * 256;  // after the global colour table
  Bytes many(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(frameAt));
  for (int i = 0; i < frames; ++i)
    many.insert(many.end(), one.begin() + static_cast<std::ptrdiff_t>(frameAt), one.end() - 1);
  many.push_back(';');
  return many;
}

TEST(PictureLoader, AGifIsDecodedFromItsFirstFrameAlone) {
  // A hundred large frames: decoding them all takes seconds and a hundred
  // megabytes.
  test::TempFolder folder;
  const std::string path =
      save(folder, "animation.gif", gifRepeatingItsFrame(Image(500, 500, rgb(10, 200, 30)), 100));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(decode(path, {64, 48}), Image(64, 48, rgb(10, 200, 30)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(PictureLoader, JpegMatchesLibjpegsPlainDecodeAndIsCloseToTheOriginal) {
  test::TempFolder folder;
  const Image picture = test::patternPicture(33, 17);
  const Bytes jpeg = test::encodeJpeg(picture, 95);
  const std::string path = save(folder, "photo.jpg", jpeg);
  const Image decoded = decode(path);
  EXPECT_EQ(decoded, plainJpegDecode(jpeg));
  int worst = 0;
  for (int y = 0; y < 17; ++y) {
    for (int x = 0; x < 33; ++x) worst = std::max(worst, channelDistance(decoded.at(x, y), picture.at(x, y)));
  }
  EXPECT_LE(worst, 40);
  // Narrower than a block row: cropped inside a block, rows cut short.
  EXPECT_EQ(decode(path, {13, 7}), topLeftPart(decoded, 13, 7));
  // In the memory of a white picture of its size, decoded whole and cut.
  const Bytes large = test::encodeJpeg(largeFewColourPicture(401, 400), 95);
  const std::string largePath = save(folder, "large.jpg", large);
  for (const Size visible : {Size{401, 400}, Size{399, 400}}) {
    EXPECT_EQ(decode(save(folder, "white.jpg", test::encodeJpeg(Image(401, 400, kWhite), 100)), visible),
              Image(visible.width, visible.height, kWhite));
    EXPECT_EQ(decode(largePath, visible), topLeftPart(plainJpegDecode(large), visible.width, visible.height))
        << visible.width;
  }
  EXPECT_EQ(decode(save(folder, "white.jpg", test::encodeJpeg(Image(9, 9, kWhite), 100))),
            Image(9, 9, kWhite));
}

// The scan limits and the memory bound leave a real progressive file
// alone, even a 4K one in full colour resolution.
TEST(PictureLoader, ProgressiveJpegDecodesLikeItsPlainDecode) {
  test::TempFolder folder;
  for (const Size size : {Size{33, 17}, Size{3840, 2160}}) {
    const Bytes jpeg = test::encodeProgressiveJpeg(test::patternPicture(size.width, size.height), 90);
    EXPECT_EQ(decode(save(folder, "progressive.jpg", jpeg)), plainJpegDecode(jpeg)) << size.width;
  }
}

// Noise, which a lossy coder cannot make small: a file of many pieces.
Image noisyPicture(int width, int height) {
  Image picture(width, height);
  std::uint32_t state = 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1664525u + 1013904223u;
      picture.set(x, y, state >> 8);
    }
  }
  return picture;
}

// libwebp's own cropped decode of the whole file at once, as dwebp -crop
// makes it: at the crop's edges it differs a little from the whole
// picture's decode.
Image plainWebpCroppedDecode(const Bytes& webp, Size visible) {
  WebPDecoderConfig config;
  WebPInitDecoderConfig(&config);
  WebPGetFeatures(webp.data(), webp.size(), &config.input);
  config.options.use_cropping = 1;
  config.options.crop_width = std::min(visible.width, config.input.width);
  config.options.crop_height = std::min(visible.height, config.input.height);
  Image out(config.options.crop_width, config.options.crop_height);
  config.output.colorspace = MODE_BGRA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(out.row(0));
  config.output.u.RGBA.stride = out.width() * static_cast<int>(sizeof(Pixel));
  config.output.u.RGBA.size =
      static_cast<std::size_t>(out.width()) * static_cast<std::size_t>(out.height()) * 4;
  EXPECT_EQ(WebPDecode(webp.data(), webp.size(), &config), VP8_STATUS_OK);
  for (int y = 0; y < out.height(); ++y) {
    for (int x = 0; x < out.width(); ++x) out.set(x, y, out.at(x, y) & 0x00FFFFFFu);
  }
  return out;
}

// The decode stops once the kept rows are out, long before the file ends;
// what it keeps is what libwebp's cropped decode of the whole file has.
TEST(PictureLoader, ALossyWebpKeepsWhatItsWholeCroppedDecodeHas) {
  test::TempFolder folder;
  const Bytes webp = test::encodeLossyWebp(noisyPicture(1200, 900), 90);
  ASSERT_GT(webp.size(), 8 * PictureReader::kHeadBytes);
  const std::string path = save(folder, "noisy.webp", webp);
  for (const Size visible : {Size{960, 540}, Size{1200, 17}, Size{5, 899}, Size{1200, 900}}) {
    EXPECT_EQ(decode(path, visible), plainWebpCroppedDecode(webp, visible))
        << visible.width << " x " << visible.height;
  }
}

TEST(PictureLoader, FormatFollowsContentNotName) {
  test::TempFolder folder;
  const Image picture = test::patternPicture(4, 3);
  EXPECT_EQ(decode(save(folder, "really_a_png.jpg", test::encodePng(picture))), picture);
  EXPECT_EQ(decode(save(folder, "no_extension", test::encodeBmp(picture))), picture);
  EXPECT_EQ(decode(save(folder, "really_a_webp.gif", test::encodeWebp(picture))), picture);
}

struct AlphaCase {
  const char* name;
  std::function<Bytes(const std::vector<std::uint32_t>&, int, int)> encode;
};

class Transparency : public testing::TestWithParam<AlphaCase> {};

TEST_P(Transparency, IsCompositedOverBlack) {
  test::TempFolder folder;
  const std::vector<std::uint32_t> argb = {0xFFFF0000, 0x00FFFFFF, 0x80FFFFFF, 0xFF00FF00};
  const Image decoded = decode(save(folder, "alpha", GetParam().encode(argb, 2, 2)));
  EXPECT_EQ(decoded.at(0, 0), rgb(255, 0, 0));
  EXPECT_EQ(decoded.at(1, 0), kBlack);
  EXPECT_LE(channelDistance(decoded.at(0, 1), rgb(128, 128, 128)), 1);
  EXPECT_EQ(decoded.at(1, 1), rgb(0, 255, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Transparency,
    testing::Values(
        AlphaCase{"png", [](const auto& argb, int w, int h) { return test::encodePng(argb, w, h, true); }},
        AlphaCase{"webp", [](const auto& argb, int w, int h) { return test::encodeWebp(argb, w, h); }}),
    [](const testing::TestParamInfo<AlphaCase>& p) { return p.param.name; });

// A GIF of `picture` as a frame at (left, top) on a larger logical screen,
// the colour at palette index 1 marked transparent.
Bytes gifOnScreen(const Image& picture, int screenWidth, int screenHeight, int left, int top) {
  Bytes gif = test::encodeGif(picture);
  const auto put16 = [&](std::size_t at, int v) {
    gif[at] = static_cast<unsigned char>(v & 0xFF);
    gif[at + 1] = static_cast<unsigned char>(v >> 8);
  };
  put16(6, screenWidth);
  put16(8, screenHeight);
  const std::size_t frame = 13 + 3 * 256;  // after the global colour table
  put16(frame + 1, left);
  put16(frame + 3, top);
  const Bytes control = {'!', 0xF9, 4, 0x01, 0, 0, 1, 0};
  gif.insert(gif.begin() + static_cast<std::ptrdiff_t>(frame), control.begin(), control.end());
  return gif;
}

TEST(PictureLoader, GifFrameIsPlacedOnItsScreenAsShown) {
  test::TempFolder folder;
  const Image frame = test::patternPicture(4, 3);  // palette index 1 is the pixel at (1, 0)
  const Image decoded = decode(save(folder, "placed.gif", gifOnScreen(frame, 10, 8, 5, 2)));
  ASSERT_EQ(decoded.width(), 10);
  ASSERT_EQ(decoded.height(), 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool inFrame = x >= 5 && x < 9 && y >= 2 && y < 5;
      const bool transparent = x == 6 && y == 2;
      EXPECT_EQ(decoded.at(x, y), inFrame && !transparent ? frame.at(x - 5, y - 2) : kBlack)
          << x << ", " << y;
    }
  }
  // A screen smaller than its frame grows to hold it.
  EXPECT_EQ(decode(save(folder, "small_screen.gif", gifOnScreen(frame, 2, 2, 0, 0))).width(), 4);
}

// A real JPEG whose frame header is patched to declare another size.
Bytes jpegDeclaring(std::uint16_t width, std::uint16_t height) {
  return test::withJpegSize(test::encodeJpeg(test::patternPicture(8, 8), 90), width, height);
}

// A real picture whose little-endian 16-bit or 32-bit size fields at
// `widthAt` and `heightAt` are patched.
Bytes patched(Bytes b, std::size_t widthAt, std::size_t heightAt, std::uint32_t width, std::uint32_t height,
              int bytes) {
  for (int i = 0; i < bytes; ++i) {
    b[widthAt + static_cast<std::size_t>(i)] = static_cast<unsigned char>(width >> (8 * i));
    b[heightAt + static_cast<std::size_t>(i)] = static_cast<unsigned char>(height >> (8 * i));
  }
  return b;
}

// A real lossless WebP behind an extended header that declares a canvas
// `height` high (a lossless image's own 14 bits cannot say more than 16384).
Bytes webpDeclaringHeight(std::uint32_t height) {
  const Bytes simple = test::encodeWebp(test::patternPicture(2, 2));
  Bytes b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P',
             '8', 'X', 10,  0,   0, 0, 0, 0, 0,   0,   1,   0,   0};
  for (std::size_t i = 0; i < 3; ++i) b.push_back(static_cast<unsigned char>((height - 1) >> (8 * i)));
  b.insert(b.end(), simple.begin() + 12, simple.end());
  const auto riffBytes = static_cast<std::uint32_t>(b.size() - 8);
  for (std::size_t i = 0; i < 4; ++i) b[4 + i] = static_cast<unsigned char>(riffBytes >> (8 * i));
  return b;
}

Bytes tinyGif() { return test::encodeGif(test::patternPicture(2, 2)); }
Bytes tinyBmp() { return test::encodeBmp(test::patternPicture(2, 2)); }

struct LimitCase {
  const char* name;
  std::function<Bytes()> content;
};

// One over 16384 pixels a side, for each format, refused before decoding.
const LimitCase kOverTheLimit[] = {
    {"PngHuge", [] { return pngHeader(20000, 20000); }},
    {"PngWide", [] { return pngHeader(16385, 1); }},
    {"PngTall", [] { return pngHeader(1, 16385); }},
    {"JpegHuge", [] { return jpegDeclaring(20000, 20000); }},
    {"JpegTall", [] { return jpegDeclaring(8, 16385); }},
    {"GifWideScreen", [] { return patched(tinyGif(), 6, 8, 16385, 2, 2); }},
    {"GifTallFrame", [] { return patched(tinyGif(), 13 + 768 + 5, 13 + 768 + 7, 2, 16385, 2); }},
    {"GifFrameOffTheScreen", [] { return patched(tinyGif(), 13 + 768 + 1, 13 + 768 + 3, 16384, 0, 2); }},
    {"BmpWide", [] { return patched(tinyBmp(), 18, 22, 16385, 2, 4); }},
    {"BmpTallTopDown", [] { return patched(tinyBmp(), 18, 22, 2, 0xFFFFFFFFu - 16384, 4); }},
    {"WebpTall", [] { return webpDeclaringHeight(16385); }},
};

class OverTheSizeLimit : public testing::TestWithParam<LimitCase> {};

TEST_P(OverTheSizeLimit, IsRefusedBeforeDecoding) {
  test::TempFolder folder;
  expectUndecodable(save(folder, "huge", GetParam().content()), "over the limit of 16384 on a side");
}

INSTANTIATE_TEST_SUITE_P(Files, OverTheSizeLimit, testing::ValuesIn(kOverTheLimit),
                         [](const testing::TestParamInfo<LimitCase>& p) { return p.param.name; });

TEST(PictureLoader, DecodesAPictureExactlyAtTheSizeLimit) {
  test::TempFolder folder;
  const Image line(16384, 1, rgb(1, 2, 3));
  EXPECT_EQ(decode(save(folder, "line.png", test::encodePng(line))), line);
  EXPECT_EQ(decode(save(folder, "line.jpg", test::encodeJpeg(Image(1, 16384, kWhite), 100))),
            Image(1, 16384, kWhite));
}

TEST(PictureLoader, RefusesAFileOver256MibUnread) {
  test::TempFolder folder;
  // Sparse files, so that the size costs no disk.
  const auto sparseFile = [&folder](const std::string& name, std::uintmax_t size) {
    const std::string path = save(folder, name, {'h', 'e', 'l', 'l', 'o'});
    std::filesystem::resize_file(path, size);
    return path;
  };
  const std::uintmax_t limit = std::uintmax_t{256} * 1024 * 1024;
  expectUndecodable(sparseFile("over.jpg", limit + 1), "file too large");
  const std::string reason = undecodableReason(sparseFile("at.jpg", limit));
  EXPECT_EQ(reason.find("file too large"), std::string::npos) << reason;
  EXPECT_NE(reason.find("not a picture format"), std::string::npos) << reason;
}

TEST(PictureLoader, RefusesAFolderAndAMissingFile) {
  test::TempFolder folder;
  EXPECT_NE(undecodableReason(folder.makeFolder("folder.jpg").string()), "");
  EXPECT_NE(undecodableReason((folder.path() / "missing.jpg").string()), "");
}

// The many scans are all valid: refusing the file is the scan limit's doing.
TEST(PictureLoader, ManyScansFileIsAValidJpeg) {
  EXPECT_EQ(
      plainJpegDecode(test::readBytes(test::testDataPath(TEST_DATA_DIR "/pictures/jpeg_704_scans.jpg"))),
      Image(64, 64, rgb(128, 128, 128)));
}

}  // namespace
}  // namespace rvz
