// The lossless WebP header walk on files libwebp's own encoder writes: it
// must read every real file to its end, or the loader would refuse them.

#include "decoders/webp_lossless_header.h"

#include <gtest/gtest.h>
#include <webp/encode.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "home_picture_loader.h"
#include "picture_bytes.h"
#include "picture_files.h"

namespace rvz {
namespace {

using test::Bytes;

// libwebp's lossless encoding of `argb` at `method` (0 fastest, 6 the most
// tools: transforms, colour cache, meta images).
Bytes encodeLossless(const std::vector<std::uint32_t>& argb, int width, int height, int method) {
  WebPConfig config;
  EXPECT_NE(WebPConfigInit(&config), 0);
  config.lossless = 1;
  config.method = method;
  config.quality = 100;
  WebPPicture picture;
  EXPECT_NE(WebPPictureInit(&picture), 0);
  // Has to be set before the import: with use_argb at 0 libwebp would convert the pixels to YUV,
  // and the lossless stream would no longer hold the exact colours.
  picture.use_argb = 1;
  picture.width = width;
  picture.height = height;
  EXPECT_NE(WebPPictureImportBGRA(&picture, reinterpret_cast<const std::uint8_t*>(argb.data()), width * 4),
            0);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  picture.writer = WebPMemoryWrite;
  picture.custom_ptr = &writer;
  EXPECT_NE(WebPEncode(&config, &picture), 0);
  // Copies the file out before WebPMemoryWriterClear frees the writer's buffer.
  Bytes bytes(writer.mem, writer.mem + writer.size);
  WebPMemoryWriterClear(&writer);
  WebPPictureFree(&picture);
  return bytes;
}

// A photograph's smooth gradients under noise, or few colours in blocks
// (which the encoder codes with a colour table).
std::vector<std::uint32_t> content(int width, int height, bool fewColours) {
  // The fixed seed gives the same pixels on every run.
  std::mt19937 random(7);
  std::vector<std::uint32_t> argb;
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      if (fewColours) {
        // Five greys from 0x000000 to 0xC0C0C0 in 16-pixel blocks: x = 40, y = 20 gives (2 + 1) %
        // 5 = 3, hence 0x909090.
        argb.push_back(0xFF000000u | ((x / 16 + y / 16) % 5) * 0x303030u);
      } else {
        const auto noise = static_cast<std::uint32_t>(random() % 24);
        // Red follows x, green follows y, and blue is noise alone, at most 23 * 5 = 115. The % 256
        // keeps red inside its byte: at x = 299 of 300, 254 + 23 = 277 wraps to 21 instead of
        // spilling into alpha.
        argb.push_back(0xFF000000u | (x * 255 / w + noise) % 256 << 16 | (y * 255 / h) << 8 | noise * 5);
      }
    }
  }
  return argb;
}

struct EncodedCase {
  const char* name;
  int width;
  int height;
  bool fewColours;
  int method;
};

class LosslessHeaderOfARealFile : public testing::TestWithParam<EncodedCase> {};

TEST_P(LosslessHeaderOfARealFile, IsReadToItsEndAndCutShortBeforeIt) {
  // Its five header bytes alone leave the first transform unread.
  const EncodedCase& c = GetParam();
  const Bytes file = encodeLossless(content(c.width, c.height, c.fewColours), c.width, c.height, c.method);
  const std::optional<WebpCodedChunks> chunks = findCodedChunks(file);
  ASSERT_TRUE(chunks && chunks->lossless);
  const std::size_t payload = *chunks->lossless;
  LosslessHeader header;
  ASSERT_EQ(readLosslessHeader(std::span(file).subspan(payload), header), LosslessParse::Done);
  EXPECT_EQ(header.width, c.width);
  EXPECT_EQ(header.height, c.height);
  EXPECT_GE(header.groups, 1u);
  EXPECT_LE(header.groups, 2600u);  // libwebp's encoder makes no more
  // Comes last because it passes the same header again, after the fields of the full read have
  // been checked.
  EXPECT_EQ(readLosslessHeader(std::span(file).subspan(payload, 5), header), LosslessParse::CutShort);
}

INSTANTIATE_TEST_SUITE_P(Files, LosslessHeaderOfARealFile,
                         testing::Values(EncodedCase{"TinyFast", 7, 5, false, 0},
                                         EncodedCase{"PhotoFast", 300, 200, false, 0},
                                         EncodedCase{"PhotoThorough", 640, 360, false, 6},
                                         EncodedCase{"FewColoursThorough", 256, 256, true, 6}),
                         [](const testing::TestParamInfo<EncodedCase>& p) { return p.param.name; });

TEST(LosslessHeader, CountsTheGroupsAMetaImageUses) {
  const Bytes file =
      test::readBytes(test::testDataPath(GENERATED_PICTURES_DIR "/webp_lossless_65536_groups.webp"));
  LosslessHeader header;
  // The payload starts at byte 20 when its chunk comes first: 12 bytes of RIFF header, then 8 of
  // chunk name and size. Group numbers in a meta image are 16 bits wide, so 65536 is the most the
  // format allows.
  ASSERT_EQ(readLosslessHeader(std::span(file).subspan(20), header), LosslessParse::Done);
  EXPECT_EQ(header.groups, 65536u);
  EXPECT_EQ(header.width, 1024);
}

// A lossy picture with alpha: libwebp codes the alpha plane losslessly.
TEST(LosslessHeader, TheAlphaPlaneOfALossyFileIsReadToItsEnd) {
  // content() makes every pixel opaque, so the loop clears the alpha byte before writing column *
  // 255 / 320 into it: 0 at the left edge, 127 at column 160, 254 at column 319. A fully opaque
  // picture would get no alpha chunk.
  std::vector<std::uint32_t> argb = content(320, 200, false);
  // Alpha rising from left to right.
  for (std::uint32_t i = 0; i < argb.size(); ++i)
    argb[i] = (argb[i] & 0x00FFFFFFu) | ((i % 320) * 255 / 320) << 24;
  std::uint8_t* out = nullptr;
  const std::size_t size =
      WebPEncodeBGRA(reinterpret_cast<const std::uint8_t*>(argb.data()), 320, 200, 320 * 4, 80, &out);
  // A size of 0 means the encoder failed and there is nothing to copy. The buffer is libwebp's, so
  // it goes back through WebPFree once copied.
  ASSERT_GT(size, 0u);
  const Bytes file(out, out + size);
  WebPFree(out);
  const std::optional<WebpCodedChunks> chunks = findCodedChunks(file);
  ASSERT_TRUE(chunks && chunks->alpha && !chunks->lossless);
  LosslessHeader header;
  // The lossless stream in an alpha chunk carries no dimensions of its own, so the caller passes
  // the picture's.
  EXPECT_EQ(readAlphaHeader(std::span(file).subspan(*chunks->alpha), 320, 200, header), LosslessParse::Done);
  EXPECT_GE(header.groups, 1u);
}

TEST(LosslessHeader, CountsTheGroupsOfAnAlphaPlane) {
  const Bytes file =
      test::readBytes(test::testDataPath(GENERATED_PICTURES_DIR "/webp_alpha_65536_groups.webp"));
  const std::optional<WebpCodedChunks> chunks = findCodedChunks(file);
  ASSERT_TRUE(chunks && chunks->alpha);
  LosslessHeader header;
  ASSERT_EQ(readAlphaHeader(std::span(file).subspan(*chunks->alpha), 1024, 1024, header),
            LosslessParse::Done);
  EXPECT_EQ(header.groups, 65536u);
}

TEST(LosslessHeader, RefusesWhatIsNotALosslessBitstream) {
  LosslessHeader header;
  // A lossless bitstream opens with the byte 0x2f. This one differs from it in a single bit and is
  // longer than the five header bytes, so it is refused as malformed and not as cut short.
  const Bytes wrongSignature = {0x2e, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(readLosslessHeader(wrongSignature, header), LosslessParse::Malformed);
  // An empty lossy chunk still gives a result, with neither offset set; the container without any
  // chunk, below, gives no result at all.
  const std::optional<WebpCodedChunks> lossy = findCodedChunks(
      Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' ', 0, 0, 0, 0});
  ASSERT_TRUE(lossy.has_value());
  EXPECT_FALSE(lossy->lossless || lossy->alpha);
  EXPECT_FALSE(findCodedChunks(Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'}).has_value());
}

}  // namespace
}  // namespace rvz
