/*
 * Walks a lossless WebP stream bit by bit, far enough to learn its size, colour cache bits and
 * number of prefix code groups, and stops before the main picture's own prefix codes. The two
 * header readers share one body reader, which must decode every transform's data in full because
 * nothing in the stream says where that data ends. All steps advance one bit reader, so the order
 * of reads is the format itself. Running out of bytes and breaking a rule travel as two private
 * exceptions, turned into a result at the public functions. Finding the streams inside the file is
 * a separate walk over its chunks.
 */
#include "decoders/webp_lossless_header.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace rvz {
namespace {

// Thrown when the bytes run out, which may only mean that the caller passed the start of a longer
// stream; kept apart from Malformed, which more bytes would not cure.
struct CutShort {};
struct Malformed {};

constexpr int kLiteralCodes = 256;
constexpr int kLengthCodes = 24;
constexpr int kDistanceCodes = 40;
constexpr int kMaxCodeLength = 15;
constexpr int kCodeLengthCodes = 19;
// The order in which the stream stores the lengths of the code length code. Symbols after the last
// one stored keep length 0, so the order decides what a short list leaves out.
constexpr int kCodeLengthOrder[kCodeLengthCodes] = {17, 18, 0, 1,  2,  3,  4,  5,  16, 6,
                                                    7,  8,  9, 10, 11, 12, 13, 14, 15};
constexpr std::uint32_t kColourCacheMultiplier = 0x1e35a7bdu;

// Distances 1 to 120 name a pixel near the current one as (row, column)
// offsets, row in the high nibble, 8 minus the column in the low one.
constexpr std::uint8_t kCodeToPlane[120] = {
    0x18, 0x07, 0x17, 0x19, 0x28, 0x06, 0x27, 0x29, 0x16, 0x1a, 0x26, 0x2a, 0x38, 0x05, 0x37,
    0x39, 0x15, 0x1b, 0x36, 0x3a, 0x25, 0x2b, 0x48, 0x04, 0x47, 0x49, 0x14, 0x1c, 0x35, 0x3b,
    0x46, 0x4a, 0x24, 0x2c, 0x58, 0x45, 0x4b, 0x34, 0x3c, 0x03, 0x57, 0x59, 0x13, 0x1d, 0x56,
    0x5a, 0x23, 0x2d, 0x44, 0x4c, 0x55, 0x5b, 0x33, 0x3d, 0x68, 0x02, 0x67, 0x69, 0x12, 0x1e,
    0x66, 0x6a, 0x22, 0x2e, 0x54, 0x5c, 0x43, 0x4d, 0x65, 0x6b, 0x32, 0x3e, 0x78, 0x01, 0x77,
    0x79, 0x53, 0x5d, 0x11, 0x1f, 0x64, 0x6c, 0x42, 0x4e, 0x76, 0x7a, 0x21, 0x2f, 0x75, 0x7b,
    0x31, 0x3f, 0x63, 0x6d, 0x52, 0x5e, 0x00, 0x74, 0x7c, 0x41, 0x4f, 0x10, 0x20, 0x62, 0x6e,
    0x30, 0x73, 0x7d, 0x51, 0x5f, 0x40, 0x72, 0x7e, 0x61, 0x6f, 0x50, 0x71, 0x7f, 0x60, 0x70};

// Bits least significant first, as the format packs them.
class BitReader {
 public:
  explicit BitReader(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  // The first bit read becomes the lowest of the value: 1, 0, 1 gives 5.
  std::uint32_t bits(int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) value |= bit() << static_cast<unsigned>(i);
    return value;
  }
  std::uint32_t bit() {
    if (at_ >= bytes_.size() * 8) throw CutShort{};
    const std::uint32_t value = (std::uint32_t{bytes_[at_ / 8]} >> (at_ % 8)) & 1u;
    ++at_;
    return value;
  }

 private:
  std::span<const unsigned char> bytes_;
  std::size_t at_ = 0;
};

// A canonical prefix code, decoded a bit at a time; a code of one symbol
// takes no bits.
class PrefixCode {
 public:
  // `lengths` for each symbol of the alphabet; refuses a code that is not
  // complete, as libwebp does.
  explicit PrefixCode(const std::vector<int>& lengths) {
    int used = 0;
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      if (lengths[symbol] == 0) continue;
      ++counts_[static_cast<std::size_t>(lengths[symbol])];
      // Ends as the last symbol with a length, which is the only one when `used` is 1; its stated
      // length then no longer matters.
      single_ = static_cast<int>(symbol);
      ++used;
    }
    if (used == 0) throw Malformed{};
    if (used == 1) return;
    single_ = -1;
    // Counts the codes still free at each length: one more bit doubles them and each symbol takes
    // one. Lengths 1, 2, 2 go 1, then 2 - 1 = 1, then 2 - 2 = 0, which is complete. Below zero
    // there are too many symbols, above zero at the end some bit patterns would mean nothing.
    int open = 1;
    for (int length = 1; length <= kMaxCodeLength; ++length) {
      open = open * 2 - counts_[static_cast<std::size_t>(length)];
      if (open < 0) throw Malformed{};
    }
    if (open != 0) throw Malformed{};
    // Sorted by length, then by symbol, the order in which canonical codes are handed out; read()
    // needs just this list and the counts.
    for (int length = 1; length <= kMaxCodeLength; ++length) {
      for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
        if (lengths[symbol] == length) symbols_.push_back(static_cast<int>(symbol));
      }
    }
  }

  int read(BitReader& in) const {
    if (single_ >= 0) return single_;
    int code = 0;
    int first = 0;
    int index = 0;
    // `first` is the lowest code of the current length and `index` the place of its symbol in
    // `symbols_`. With lengths 1, 2, 2 and the bits 1, 0: at length 1 the code 1 is past the
    // single code 0, so `index` becomes 1 and `first` and `code` become 2; at length 2 the code 2
    // is the first one, giving symbols_[1].
    for (int length = 1; length <= kMaxCodeLength; ++length) {
      code |= static_cast<int>(in.bit());
      const int count = counts_[static_cast<std::size_t>(length)];
      if (code - count < first) return symbols_[static_cast<std::size_t>(index + code - first)];
      index += count;
      first = (first + count) * 2;
      code *= 2;
    }
    throw Malformed{};
  }

 private:
  std::array<int, kMaxCodeLength + 1> counts_{};
  std::vector<int> symbols_;
  int single_ = -1;
};

std::vector<int> readCodeLengths(BitReader& in, const std::vector<int>& lengthCodeLengths, int alphabet) {
  const PrefixCode lengthCode(lengthCodeLengths);
  // Limits how many length symbols are read, not how many lengths they yield, since a repeat
  // counts once. What the limit leaves unread keeps length 0.
  int maxSymbol = alphabet;
  if (in.bit() != 0) {
    const int lengthBits = 2 + 2 * static_cast<int>(in.bits(3));
    maxSymbol = 2 + static_cast<int>(in.bits(lengthBits));
    if (maxSymbol > alphabet) throw Malformed{};
  }
  std::vector<int> lengths(static_cast<std::size_t>(alphabet), 0);
  int symbol = 0;
  // A repeat that comes before any nonzero length repeats 8.
  int previous = 8;
  while (symbol < alphabet && maxSymbol-- > 0) {
    const int length = lengthCode.read(in);
    if (length < 16) {
      lengths[static_cast<std::size_t>(symbol++)] = length;
      if (length != 0) previous = length;
      continue;
    }
    // Symbol 16 repeats the last nonzero length 3 to 6 times, 17 writes 3 to 10 zeros and 18
    // writes 11 to 138 zeros.
    constexpr int kExtraBits[3] = {2, 3, 7};
    constexpr int kRepeatOffset[3] = {3, 3, 11};
    const int repeat = static_cast<int>(in.bits(kExtraBits[length - 16])) + kRepeatOffset[length - 16];
    if (symbol + repeat > alphabet) throw Malformed{};
    std::fill_n(lengths.begin() + symbol, repeat, length == 16 ? previous : 0);
    symbol += repeat;
  }
  return lengths;
}

PrefixCode readPrefixCode(BitReader& in, int alphabet) {
  if (in.bit() != 0) {
    // One or two symbols, each given outright; one beyond the alphabet
    // counts for nothing.
    std::vector<int> lengths(static_cast<std::size_t>(std::max(alphabet, kLiteralCodes)), 0);
    const std::uint32_t symbols = in.bit() + 1;
    // The first symbol takes 1 or 8 bits as a flag says, the second takes 8 bits. An index can
    // thus reach 255 even for the 40 distance codes, which is why the vector is cut to the
    // alphabet only afterwards. If no symbol is left after the cut, PrefixCode refuses the code.
    lengths[in.bits(in.bit() == 0 ? 1 : 8)] = 1;
    if (symbols == 2) lengths[in.bits(8)] = 1;
    lengths.resize(static_cast<std::size_t>(alphabet));
    return PrefixCode(lengths);
  }
  std::vector<int> lengthCodeLengths(kCodeLengthCodes, 0);
  const int count = static_cast<int>(in.bits(4)) + 4;
  for (int i = 0; i < count; ++i)
    lengthCodeLengths[static_cast<std::size_t>(kCodeLengthOrder[i])] = static_cast<int>(in.bits(3));
  return PrefixCode(readCodeLengths(in, lengthCodeLengths, alphabet));
}

// Rounds up, so a partly filled block at the edge counts: 17 pixels in blocks of 4 (`bits` 2) make
// 5.
int subsampled(int size, int bits) { return (size + (1 << bits) - 1) >> bits; }

// A copy's length or distance: a prefix symbol and extra bits.
int prefixValue(int symbol, BitReader& in) {
  // Symbols 0 to 3 stand for 1 to 4 directly. Above that, each pair of symbols shares a count of
  // extra bits: symbol 5 has 1 extra bit and offset 6, so it gives 7 or 8.
  if (symbol < 4) return symbol + 1;
  const int extra = (symbol - 2) >> 1;
  const int offset = (2 + (symbol & 1)) << extra;
  return offset + static_cast<int>(in.bits(extra)) + 1;
}

// Code 1 (0x18) is one row up in the same column, a distance of `width`; code 2 (0x07) is the
// pixel to the left, a distance of 1. In narrow images an offset up and to the right can come to
// zero or less, hence the floor of 1. Codes above 120 are plain distances, with 121 meaning 1.
int planeDistance(int width, int code) {
  if (code > 120) return code - 120;
  const int plane = kCodeToPlane[code - 1];
  const int distance = (plane >> 4) * width + 8 - (plane & 0xf);
  return std::max(distance, 1);
}

// An entropy-coded image without meta codes: a transform's data or the
// meta image itself, decoded whole.
std::vector<std::uint32_t> readSubImage(BitReader& in, int width, int height) {
  int cacheBits = 0;
  if (in.bit() != 0) {
    cacheBits = static_cast<int>(in.bits(4));
    if (cacheBits < 1 || cacheBits > 11) throw Malformed{};
  }
  const int cacheSize = cacheBits > 0 ? 1 << cacheBits : 0;
  // The five codes come in this order. Cache indexes extend the green alphabet, so without a cache
  // no symbol reaches the cache branch below.
  const PrefixCode green = readPrefixCode(in, kLiteralCodes + kLengthCodes + cacheSize);
  const PrefixCode red = readPrefixCode(in, kLiteralCodes);
  const PrefixCode blue = readPrefixCode(in, kLiteralCodes);
  const PrefixCode alpha = readPrefixCode(in, kLiteralCodes);
  const PrefixCode distance = readPrefixCode(in, kDistanceCodes);

  const std::size_t total = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint32_t> pixels;
  pixels.reserve(total);
  std::vector<std::uint32_t> cache(static_cast<std::size_t>(cacheSize), 0);
  std::size_t cached = 0;  // pixels put in the cache so far
  // Catches up only when a cache entry is about to be read. Pixels go in by stream order, so a
  // later one replaces an earlier one in the same slot, as if each had been stored when decoded.
  // The slot is the top `cacheBits` bits of the 32-bit product.
  const auto fillCache = [&] {
    for (; cacheBits > 0 && cached < pixels.size(); ++cached) {
      cache[(pixels[cached] * kColourCacheMultiplier) >> (32 - cacheBits)] = pixels[cached];
    }
  };
  while (pixels.size() < total) {
    const int code = green.read(in);
    if (code < kLiteralCodes) {
      const auto r = static_cast<std::uint32_t>(red.read(in));
      const auto b = static_cast<std::uint32_t>(blue.read(in));
      const auto a = static_cast<std::uint32_t>(alpha.read(in));
      pixels.push_back(a << 24 | r << 16 | static_cast<std::uint32_t>(code) << 8 | b);
    } else if (code < kLiteralCodes + kLengthCodes) {
      const auto length = static_cast<std::size_t>(prefixValue(code - kLiteralCodes, in));
      const auto back = static_cast<std::size_t>(planeDistance(width, prefixValue(distance.read(in), in)));
      // Checked before copying: the source must start within the pixels already decoded and the
      // copy must end within the image.
      if (back > pixels.size() || length > total - pixels.size()) throw Malformed{};
      // The source may overlap what is being written: with `back` 1 the last pixel is repeated
      // `length` times.
      for (std::size_t i = 0; i < length; ++i) pixels.push_back(pixels[pixels.size() - back]);
    } else {
      fillCache();
      pixels.push_back(cache[static_cast<std::size_t>(code - kLiteralCodes - kLengthCodes)]);
    }
  }
  return pixels;
}

// What follows the header, also the whole of an alpha plane's stream:
// the transforms, the colour cache and the meta image.
void readBody(BitReader& in, LosslessHeader& header) {
  int width = header.width;
  unsigned seen = 0;
  while (in.bit() != 0) {
    const std::uint32_t type = in.bits(2);
    // Each transform may appear once, which also limits the loop to four rounds. Type 2 has no
    // data, so noting it is enough.
    if ((seen & (1u << type)) != 0) throw Malformed{};
    seen |= 1u << type;
    if (type == 0 || type == 1) {  // predictor, cross-colour
      const int bits = static_cast<int>(in.bits(3)) + 2;
      readSubImage(in, subsampled(width, bits), subsampled(header.height, bits));
    } else if (type == 3) {  // colour indexing: pixels bundled by the table's size
      const int colours = static_cast<int>(in.bits(8)) + 1;
      readSubImage(in, colours, 1);
      // Small tables pack several indexes into one pixel: up to 2 colours pack 8, up to 4 pack 4,
      // up to 16 pack 2. Everything read afterwards uses the packed width, so 100 pixels with 4
      // colours continue as 25, while `header.width` keeps the picture's own.
      width = subsampled(width, colours > 16 ? 0 : colours > 4 ? 1 : colours > 2 ? 2 : 3);
    }
  }
  header.colourCacheBits = 0;
  if (in.bit() != 0) {
    header.colourCacheBits = static_cast<int>(in.bits(4));
    if (header.colourCacheBits < 1 || header.colourCacheBits > 11) throw Malformed{};
  }
  // Set before the meta image is read, so a stream that ends inside it leaves 1 here.
  header.groups = 1;
  if (in.bit() != 0) {
    const int bits = static_cast<int>(in.bits(3)) + 2;
    const std::vector<std::uint32_t> meta =
        readSubImage(in, subsampled(width, bits), subsampled(header.height, bits));
    std::vector<bool> used(1 << 16, false);
    std::uint32_t distinct = 0;
    std::uint32_t largest = 0;
    for (const std::uint32_t pixel : meta) {
      // The group number sits in the red and green bytes of a meta pixel.
      const std::uint32_t group = (pixel >> 8) & 0xffff;
      largest = std::max(largest, group);
      if (!used[group]) {
        used[group] = true;
        ++distinct;
      }
    }
    // libwebp's own rule for when it maps the groups to those used.
    const std::uint64_t pixels =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(header.height);
    // Group numbers 0 and 4 alone count as 5 groups in a picture of 100 pixels, but 0 and 1500
    // count as 2.
    header.groups = largest + 1 > 1000 || largest + 1 > pixels ? distinct : largest + 1;
  }
}

// Other exceptions, such as a failed allocation, pass through to the caller.
template <typename Read>
LosslessParse parsed(Read read) {
  try {
    read();
    return LosslessParse::Done;
  } catch (const CutShort&) {
    return LosslessParse::CutShort;
  } catch (const Malformed&) {
    return LosslessParse::Malformed;
  }
}

std::uint32_t le32(std::span<const unsigned char> b, std::size_t at) {
  return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8 | std::uint32_t{b[at + 2]} << 16 |
         std::uint32_t{b[at + 3]} << 24;
}

}  // namespace

LosslessParse readLosslessHeader(std::span<const unsigned char> bitstream, LosslessHeader& header) {
  return parsed([&] {
    BitReader in(bitstream);
    if (in.bits(8) != 0x2f) throw Malformed{};
    // Sides are stored less one in 14 bits, giving 1 to 16384.
    header.width = static_cast<int>(in.bits(14)) + 1;
    header.height = static_cast<int>(in.bits(14)) + 1;
    in.bits(1);  // alpha in use
    if (in.bits(3) != 0) throw Malformed{};
    readBody(in, header);
  });
}

LosslessParse readAlphaHeader(std::span<const unsigned char> bitstream, int width, int height,
                              LosslessHeader& header) {
  return parsed([&] {
    BitReader in(bitstream);
    // An alpha stream carries no signature or size of its own, so the caller's size sets the
    // dimensions of the images inside it.
    header.width = width;
    header.height = height;
    readBody(in, header);
  });
}

std::optional<WebpCodedChunks> findCodedChunks(std::span<const unsigned char> file) {
  WebpCodedChunks chunks;
  std::size_t at = 12;  // after "RIFF", its size and "WEBP"
  while (at + 8 <= file.size()) {
    const std::uint32_t size = le32(file, at + 4);
    const auto named = [&](const char* name) { return std::memcmp(file.data() + at, name, 4) == 0; };
    if (named("VP8L")) {
      chunks.lossless = at + 8;
      return chunks;
    }
    if (named("VP8 ")) return chunks;
    // An alpha plane coded losslessly: a byte of its own, then the stream.
    if (named("ALPH") && at + 9 <= file.size() && (file[at + 8] & 0x03) == 1) chunks.alpha = at + 9;
    // Chunks are padded to an even length that their size field leaves out: a payload of 5 moves
    // on by 8 + 5 + 1 = 14.
    at += 8 + std::size_t{size} + (size & 1);
  }
  return std::nullopt;
}

}  // namespace rvz
