#include "platform/windows/wic_picture_loader.h"

#include <gtest/gtest.h>
#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "common/failures.h"
#include "pattern_picture.h"
#include "picture_bytes.h"
#include "temp_folder.h"

namespace rvz {

// What a failed comparison shows: the size and the first pixels.
void PrintTo(const Image& image, std::ostream* out) {
  *out << image.width() << " x " << image.height();
  for (int i = 0; i < std::min(image.width() * image.height(), 8); ++i) {
    *out << (i == 0 ? ": " : " ") << std::hex << image.at(i % image.width(), i / image.width()) << std::dec;
  }
}

namespace {

using Microsoft::WRL::ComPtr;
using test::appendBe32;
using test::appendChunk;
using test::Bytes;
using test::channelDistance;
using test::firstHalf;
using test::pngHeader;
using namespace std::chrono_literals;
using namespace std::string_literals;

// COM for the test's thread, as the program's main sets it up.
class ComApartment {
 public:
  ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  HRESULT result_;
};

void ok(HRESULT result) {
  if (FAILED(result)) throw std::runtime_error("WIC call failed while writing a fixture");
}

bool isIndexed(const WICPixelFormatGUID& layout) {
  return layout == GUID_WICPixelFormat8bppIndexed || layout == GUID_WICPixelFormat4bppIndexed ||
         layout == GUID_WICPixelFormat2bppIndexed || layout == GUID_WICPixelFormat1bppIndexed;
}

// A picture file made with WIC's own encoder for `container`, from pixels
// in the picture layout (0xAARRGGBB when `alpha`, else 0x00RRGGBB). The file
// stores them in `layout` when one is given (the encoder must take it),
// else in whichever layout the encoder prefers.
Bytes encode(const GUID& container, const std::vector<std::uint32_t>& pixels, int width, int height,
             bool alpha = false, const WICPixelFormatGUID* layout = nullptr) {
  ComPtr<IWICImagingFactory> factory;
  ok(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory)));
  ComPtr<IStream> stream;
  ok(CreateStreamOnHGlobal(nullptr, TRUE, &stream));
  ComPtr<IWICBitmapEncoder> encoder;
  ok(factory->CreateEncoder(container, nullptr, &encoder));
  ok(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache));
  ComPtr<IWICBitmapFrameEncode> frame;
  ComPtr<IPropertyBag2> options;
  ok(encoder->CreateNewFrame(&frame, &options));
  ok(frame->Initialize(options.Get()));
  ok(frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height)));

  // The encoder says which layout it takes; a source in ours is converted
  // to it by WIC, with a palette made from the pixels for an indexed one.
  ComPtr<IWICBitmap> source;
  ok(factory->CreateBitmapFromMemory(static_cast<UINT>(width), static_cast<UINT>(height),
                                     alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat32bppBGR,
                                     static_cast<UINT>(width) * 4, static_cast<UINT>(pixels.size() * 4),
                                     reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(pixels.data())),
                                     &source));
  const WICPixelFormatGUID given = alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat32bppBGR;
  WICPixelFormatGUID wanted = layout != nullptr ? *layout : given;
  ok(frame->SetPixelFormat(&wanted));
  if (layout != nullptr && wanted != *layout)
    throw std::runtime_error("the encoder refuses the layout asked for");
  ComPtr<IWICBitmapSource> converted = source;
  if (isIndexed(wanted)) {
    // Every colour of the picture, so that the indexed file holds them exactly.
    std::vector<WICColor> colours;
    for (const std::uint32_t pixel : pixels) {
      const WICColor colour = pixel | 0xFF000000u;
      if (std::find(colours.begin(), colours.end(), colour) == colours.end()) colours.push_back(colour);
    }
    if (colours.size() > 256) throw std::runtime_error("too many colours for an indexed fixture");
    ComPtr<IWICPalette> palette;
    ok(factory->CreatePalette(&palette));
    ok(palette->InitializeCustom(colours.data(), static_cast<UINT>(colours.size())));
    ok(frame->SetPalette(palette.Get()));
    ComPtr<IWICFormatConverter> converter;
    ok(factory->CreateFormatConverter(&converter));
    ok(converter->Initialize(source.Get(), wanted, WICBitmapDitherTypeNone, palette.Get(), 0.0,
                             WICBitmapPaletteTypeCustom));
    converted = converter;
  } else if (wanted != given) {
    ComPtr<IWICFormatConverter> converter;
    ok(factory->CreateFormatConverter(&converter));
    ok(converter->Initialize(source.Get(), wanted, WICBitmapDitherTypeNone, nullptr, 0.0,
                             WICBitmapPaletteTypeCustom));
    converted = converter;
  }
  ok(frame->WriteSource(converted.Get(), nullptr));
  ok(frame->Commit());
  ok(encoder->Commit());

  HGLOBAL memory = nullptr;
  ok(GetHGlobalFromStream(stream.Get(), &memory));
  STATSTG stat{};
  ok(stream->Stat(&stat, STATFLAG_NONAME));
  const auto* data = static_cast<const unsigned char*>(GlobalLock(memory));
  Bytes bytes(data, data + stat.cbSize.QuadPart);
  GlobalUnlock(memory);
  return bytes;
}

std::vector<std::uint32_t> pixelsOf(const Image& picture) {
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < picture.height(); ++y) {
    pixels.insert(pixels.end(), picture.row(y), picture.row(y) + picture.width());
  }
  return pixels;
}

Bytes encode(const GUID& container, const Image& picture, const WICPixelFormatGUID* layout = nullptr) {
  return encode(container, pixelsOf(picture), picture.width(), picture.height(), false, layout);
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

// A whole PNG written by hand, for the layouts WIC's encoders do not write
// faithfully: `samples` row by row, each row unfiltered, in stored deflate blocks.
Bytes pngFile(int width, int height, unsigned char bitDepth, unsigned char colourType, const Bytes& samples) {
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
  appendBe32(zlib, b << 16 | a);
  Bytes png =
      pngHeader(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height), bitDepth, colourType);
  appendChunk(png, "IDAT", zlib, static_cast<std::uint32_t>(zlib.size()));
  appendChunk(png, "IEND", {}, 0);
  return png;
}

// The picture's grey level (its green) in 8 bits a pixel.
Bytes greyPng(const Image& picture) {
  Bytes samples;
  for (const std::uint32_t pixel : pixelsOf(picture))
    samples.push_back(static_cast<unsigned char>(pixel >> 8));
  return pngFile(picture.width(), picture.height(), 8, 0, samples);
}

// Each channel v as the 16-bit sample v * 257, which scales back to v exactly.
Bytes rgb16Png(const Image& picture) {
  Bytes samples;
  for (const std::uint32_t pixel : pixelsOf(picture)) {
    for (const int shift : {16, 8, 0})
      samples.insert(samples.end(), 2, static_cast<unsigned char>(pixel >> shift));
  }
  return pngFile(picture.width(), picture.height(), 16, 2, samples);
}

class WicPictureLoaderTest : public testing::Test {
 protected:
  // The file's full path in UTF-8, the program's encoding for paths.
  std::string save(const std::string& name, const Bytes& bytes) {
    const std::u8string path = folder.write(name, std::string(bytes.begin(), bytes.end())).u8string();
    return std::string(path.begin(), path.end());
  }

  // The whole picture, as far as the limits allow.
  Image decode(const std::string& path) { return loader.loadPicture(path, {65536, 65536}); }

  // The reason of the DecodeFailure, which names the file; empty when it decoded.
  std::string failureOf(const std::string& path) {
    try {
      decode(path);
    } catch (const DecodeFailure& failure) {
      const std::string message = failure.what();
      EXPECT_NE(message.find(path), std::string::npos) << message;
      return message;
    }
    return "";
  }

  ComApartment com;
  test::TempFolder folder;
  WicPictureLoader loader;
};

struct LosslessCase {
  const char* name;
  std::function<Bytes(const Image&)> write;
  bool grey;  // the layout keeps grey pictures only
};

// A writer that has WIC's encoder for `container` store the pixels in `layout`.
std::function<Bytes(const Image&)> wic(const GUID& container, const WICPixelFormatGUID& layout) {
  return [&container, &layout](const Image& picture) { return encode(container, picture, &layout); };
}

const LosslessCase kLossless[] = {
    {"PngBgr24", wic(GUID_ContainerFormatPng, GUID_WICPixelFormat24bppBGR), false},
    {"PngBgra32", wic(GUID_ContainerFormatPng, GUID_WICPixelFormat32bppBGRA), false},
    {"PngIndexed8", wic(GUID_ContainerFormatPng, GUID_WICPixelFormat8bppIndexed), false},
    {"PngGrey8", greyPng, true},
    {"PngRgb16", rgb16Png, false},
    {"BmpBgr24", wic(GUID_ContainerFormatBmp, GUID_WICPixelFormat24bppBGR), false},
    {"BmpBgr32", wic(GUID_ContainerFormatBmp, GUID_WICPixelFormat32bppBGR), false},
    {"BmpIndexed8", wic(GUID_ContainerFormatBmp, GUID_WICPixelFormat8bppIndexed), false},
    {"GifIndexed8", wic(GUID_ContainerFormatGif, GUID_WICPixelFormat8bppIndexed), false},
};

class LosslessFile : public WicPictureLoaderTest, public testing::WithParamInterface<LosslessCase> {};

TEST_P(LosslessFile, DecodesExactPixelsAtOwnSize) {
  const Image picture = GetParam().grey ? greyPattern(7, 5) : test::patternPicture(7, 5);
  EXPECT_EQ(decode(save("picture", GetParam().write(picture))), picture);
}

INSTANTIATE_TEST_SUITE_P(Layouts, LosslessFile, testing::ValuesIn(kLossless),
                         [](const testing::TestParamInfo<LosslessCase>& p) { return p.param.name; });

// Flat squares as large as a JPEG's colour blocks, each colour with its
// channels apart, so that lossy coding keeps them close and a swap shows.
Image squares() {
  constexpr Pixel kColours[] = {rgb(200, 40, 90), rgb(30, 160, 220), rgb(250, 250, 10), rgb(0, 90, 0)};
  Image picture(64, 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) picture.set(x, y, kColours[(x / 16 + y / 16 * 2) % 4]);
  }
  return picture;
}

TEST_F(WicPictureLoaderTest, JpegIsCloseToTheOriginal) {
  const Image picture = squares();
  const Image decoded = decode(save("photo.jpg", encode(GUID_ContainerFormatJpeg, picture)));
  ASSERT_EQ(decoded.width(), picture.width());
  ASSERT_EQ(decoded.height(), picture.height());
  int worst = 0;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      ASSERT_EQ(decoded.at(x, y) >> 24, 0u) << "the top byte stays clear";
      worst = std::max(worst, channelDistance(decoded.at(x, y), picture.at(x, y)));
    }
  }
  EXPECT_LE(worst, 40);
  EXPECT_EQ(decode(save("white.jpg", encode(GUID_ContainerFormatJpeg, Image(9, 9, kWhite)))),
            Image(9, 9, kWhite));
}

TEST_F(WicPictureLoaderTest, ScanMarkersInsideASegmentDoNotCountAsScans) {
  // An application segment, as a thumbnail would be, full of start-of-scan markers.
  Bytes segment = {0xFF, 0xE1, 0x01, 0x92};  // 402 bytes with the length itself
  for (int i = 0; i < 200; ++i) segment.insert(segment.end(), {0xFF, 0xDA});
  Bytes jpeg = encode(GUID_ContainerFormatJpeg, squares());
  jpeg.insert(jpeg.begin() + 2, segment.begin(), segment.end());
  const Image decoded = decode(save("thumbnail.jpg", jpeg));
  EXPECT_EQ(decoded.width(), 64);
  EXPECT_EQ(decoded.height(), 32);
}

TEST_F(WicPictureLoaderTest, OnlyTheVisiblePartIsReturned) {
  const Image picture = test::patternPicture(9, 6);
  const std::string path = save("picture.png", encode(GUID_ContainerFormatPng, picture));
  EXPECT_EQ(loader.loadPicture(path, {4, 3}), topLeftPart(picture, 4, 3));
  EXPECT_EQ(loader.loadPicture(path, {20, 3}), topLeftPart(picture, 9, 3));
  EXPECT_EQ(loader.loadPicture(path, {20, 20}), picture);
}

TEST_F(WicPictureLoaderTest, FormatFollowsContentNotName) {
  const Image picture = test::patternPicture(4, 3);
  EXPECT_EQ(decode(save("really_a_png.jpg", encode(GUID_ContainerFormatPng, picture))), picture);
  EXPECT_EQ(decode(save("no_extension", encode(GUID_ContainerFormatBmp, picture))), picture);
}

TEST_F(WicPictureLoaderTest, ANameBeyondAsciiIsFound) {
  const Image picture = test::patternPicture(4, 3);
  EXPECT_EQ(decode(save("Plakat-\xC3\xA4\xC3\xB6\xC3\xBC-\xE3\x83\x94.png",
                        encode(GUID_ContainerFormatPng, picture))),
            picture);
}

TEST_F(WicPictureLoaderTest, TransparencyIsCompositedOverBlack) {
  const std::vector<std::uint32_t> argb = {0xFFFF0000, 0x00FFFFFF, 0x80FFFFFF, 0xFF00FF00};
  const Image decoded = decode(save("alpha.png", encode(GUID_ContainerFormatPng, argb, 2, 2, true)));
  EXPECT_EQ(decoded.at(0, 0), rgb(255, 0, 0));
  EXPECT_EQ(decoded.at(1, 0), kBlack);
  EXPECT_LE(channelDistance(decoded.at(0, 1), rgb(128, 128, 128)), 1);
  EXPECT_EQ(decoded.at(1, 1), rgb(0, 255, 0));
}

TEST_F(WicPictureLoaderTest, DecodesAPictureExactlyAtTheSizeLimit) {
  const Image line(16384, 1, rgb(1, 2, 3));
  EXPECT_EQ(decode(save("line.png", encode(GUID_ContainerFormatPng, line))), line);
}

// `frames` copies of the single frame of a GIF that WIC writes for `picture`.
Bytes gifRepeatingItsFrame(const Image& picture, int frames) {
  const Bytes one = encode(GUID_ContainerFormatGif, picture);
  // The header and its colour table, then the frame up to the trailer.
  const std::size_t frameAt =
      13 + ((one[10] & 0x80) != 0 ? 3u * (std::size_t{1} << ((one[10] & 0x07) + 1)) : 0);
  if (one.size() <= frameAt || one.back() != ';') throw std::runtime_error("unexpected GIF from the encoder");
  Bytes many(one.begin(), one.begin() + static_cast<std::ptrdiff_t>(frameAt));
  for (int i = 0; i < frames; ++i) {
    many.insert(many.end(), one.begin() + static_cast<std::ptrdiff_t>(frameAt), one.end() - 1);
  }
  many.push_back(';');
  return many;
}

TEST_F(WicPictureLoaderTest, AGifIsDecodedFromItsFirstFrameAlone) {
  // A hundred frames of 2000 x 2000 in a file of a few hundred kilobytes:
  // decoding them all takes seconds and hundreds of megabytes.
  const Image frame(2000, 2000, rgb(10, 200, 30));
  const std::string path = save("animation.gif", gifRepeatingItsFrame(frame, 100));
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(loader.loadPicture(path, {64, 48}), Image(64, 48, rgb(10, 200, 30)));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(WicPictureLoaderTest, RefusesWhatIsNotARegularFile) {
  const std::wstring pipeName = L"\\\\.\\pipe\\wic-picture-loader-test";
  const HANDLE pipe =
      CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_NE(failureOf("\\\\.\\pipe\\wic-picture-loader-test"), "");  // and does not hang waiting for data
  CloseHandle(pipe);
  EXPECT_NE(failureOf(folder.makeFolder("folder.jpg").string()), "");
  EXPECT_NE(failureOf((folder.path() / "missing.jpg").string()), "");
}

// One of the files that once crashed, froze or flooded a screen, shared
// with the other build's tests; the data folder is reached through Wine's
// drive for the Unix root.
Bytes sharedFixture(const std::string& name) {
  std::ifstream in(std::string("Z:") + TEST_DATA_DIR + "/pictures/" + name, std::ios::binary);
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) throw std::runtime_error("missing fixture " + name);
  return bytes;
}

// A real JPEG whose frame header is patched to declare another size.
Bytes jpegDeclaring(std::uint16_t width, std::uint16_t height) {
  return test::withJpegSize(encode(GUID_ContainerFormatJpeg, test::patternPicture(8, 8)), width, height);
}

struct HostileCase {
  const char* name;
  std::function<Bytes()> content;
  const char* reasonPart;  // what the message must say beyond the file's name
};

const HostileCase kHostile[] = {
    {"WebpHeaderWithSvgText", [] { return sharedFixture("webp_with_svg_text.webp"); }, ""},
    {"PngCutInsideTextChunk", [] { return sharedFixture("png_cut_in_metadata.png"); }, "0x"},
    {"GifZeroHighFirstFrameThenHuge", [] { return sharedFixture("gif_zero_high_first_frame.gif"); },
     "over the limit of 16384"},
    {"GifZeroHighFirstFrameThenLarge",
     [] { return sharedFixture("gif_zero_high_first_frame_second_in_limit.gif"); }, "0x"},
    {"PpmWithHashAfterWidth", [] { return sharedFixture("ppm_hash_after_width.ppm"); },
     "not a picture format"},
    {"Jpeg704ValidScans", [] { return sharedFixture("jpeg_704_scans.jpg"); }, "more than 100 scans"},
    {"TruncatedJpeg",
     [] { return firstHalf(encode(GUID_ContainerFormatJpeg, test::patternPicture(64, 64))); }, "0x"},
    {"TruncatedPng", [] { return firstHalf(encode(GUID_ContainerFormatPng, test::patternPicture(64, 64))); },
     "0x"},
    {"TruncatedGif", [] { return firstHalf(encode(GUID_ContainerFormatGif, test::patternPicture(12, 12))); },
     "0x"},
    {"TruncatedBmp", [] { return firstHalf(encode(GUID_ContainerFormatBmp, test::patternPicture(64, 64))); },
     "0x"},
    {"PngHeaderAtTheLimitWithoutData", [] { return pngHeader(16384, 16384); }, "0x"},
    {"PngHeaderOverTheLimit", [] { return pngHeader(20000, 20000); }, "over the limit"},
    {"PngHeaderOneOverTheLimit", [] { return pngHeader(16385, 1); }, "over the limit"},
    {"PngHeaderWithoutPixels", [] { return pngHeader(0, 5); }, "no pixels"},
    {"JpegDeclaringOverTheLimit", [] { return jpegDeclaring(20000, 20000); }, "over the limit"},
    {"JpegOneTallerThanTheLimit", [] { return jpegDeclaring(8, 16385); }, "over the limit"},
    {"ZeroBytes", [] { return Bytes(); }, "not a picture format"},
    {"TextNamedJpg", [] { return Bytes{'h', 'e', 'l', 'l', 'o', '\n'}; }, "not a picture format"},
    {"JpegMagicThenGarbage", [] { return Bytes{0xFF, 0xD8, 0xFF, 0xE0, 'n', 'o', 'p', 'e'}; }, ""},
};

class HostileFile : public WicPictureLoaderTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileFile, IsUndecodableAtOnce) {
  const std::string path = save("hostile.jpg", GetParam().content());
  const auto start = std::chrono::steady_clock::now();
  const std::string reason = failureOf(path);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
  ASSERT_NE(reason, "") << "decoded";
  EXPECT_NE(reason.find(GetParam().reasonPart), std::string::npos) << reason;
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFile, testing::ValuesIn(kHostile),
                         [](const testing::TestParamInfo<HostileCase>& p) { return p.param.name; });

}  // namespace
}  // namespace rvz
