/*
 * Decodes an uncompressed bitmap into an image no larger than the visible size, keeping its top
 * left corner. readLayout() checks the header and works out where the colour table lies and which
 * masks apply; readBmp() then checks the length of the pixel data before it allocates the picture.
 * After that the file is read forwards only: one skip to the first row kept, then one row at a
 * time, each converted through the palette, the channel masks or a plain byte copy. Input that
 * does not fit throws a DecodeFailure through refuse().
 */
#include "pixels/bmp_reader.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

#include "common/failures.h"

namespace rvz {
namespace {

using Bytes = std::span<const unsigned char>;

constexpr std::uint32_t kRgb = 0;
constexpr std::uint32_t kBitFields = 3;
constexpr std::size_t kFileHeaderBytes = 14;
constexpr std::size_t kCoreHeaderBytes = 12;
constexpr std::size_t kInfoHeaderBytes = 40;

[[noreturn]] void refuse(const char* reason) { throw DecodeFailure(reason); }

// Neither reader checks its range, so callers compare the size of the bytes first.
std::uint32_t le16(Bytes b, std::size_t at) { return std::uint32_t{b[at]} | std::uint32_t{b[at + 1]} << 8; }
std::uint32_t le32(Bytes b, std::size_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

// One channel of a pixel packed under a bit mask, scaled to 8 bits.
class Channel {
 public:
  // Mask 0x7C00 gives shift 10 and maximum 31. A zero mask is kept apart because its 32 trailing
  // zeros would make the shift undefined.
  explicit Channel(std::uint32_t mask)
      : mask_(mask), shift_(mask == 0 ? 0 : std::countr_zero(mask)), max_(mask == 0 ? 0 : mask >> shift_) {}

  std::uint32_t operator()(std::uint32_t packed) const {
    // A channel without a mask reads as 0, which also avoids dividing by zero below.
    if (max_ == 0) return 0;
    // 64 bits, because a wide mask's value times 255 would overflow 32. Half the maximum is added
    // to round to nearest: 16 of 31 gives (4080 + 15) / 31 = 132.
    const std::uint64_t value = (packed & mask_) >> shift_;
    return static_cast<std::uint32_t>((value * 255 + max_ / 2) / max_);
  }

 private:
  std::uint32_t mask_;
  int shift_;
  std::uint32_t max_;
};

struct Layout {
  std::int64_t width = 0;
  std::int64_t height = 0;  // negative for rows stored top-down
  unsigned bitsPerPixel = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t masks[3] = {0, 0, 0};  // red, green, blue
  std::size_t paletteAt = 0;
  std::size_t paletteEntryBytes = 4;
  std::size_t paletteCount = 0;
};

Layout readLayout(Bytes b) {
  // The 4 bytes past the file header hold the size of the next header, which decides how the rest
  // is read.
  if (b.size() < kFileHeaderBytes + 4) refuse("bitmap header cut short");
  const std::uint32_t headerBytes = le32(b, kFileHeaderBytes);
  Layout layout;
  std::size_t usedColours = 0;
  // This short form has unsigned 16-bit sizes and 3-byte colour entries. It has no compression
  // field, so the default kRgb stands.
  if (headerBytes == kCoreHeaderBytes) {
    if (b.size() < kFileHeaderBytes + kCoreHeaderBytes) refuse("bitmap header cut short");
    layout.width = le16(b, 18);
    layout.height = le16(b, 20);
    layout.bitsPerPixel = le16(b, 24);
    layout.paletteEntryBytes = 3;
  } else {
    if (headerBytes < kInfoHeaderBytes) refuse("unknown bitmap header");
    // A 40-byte header needs 54 bytes in all; longer ones need up to 66, which takes in the three
    // masks that may follow the first 40 header bytes.
    if (b.size() < kFileHeaderBytes + std::min<std::size_t>(headerBytes, kInfoHeaderBytes + 12) ||
        headerBytes > b.size()) {
      refuse("bitmap header cut short");
    }
    layout.width = static_cast<std::int32_t>(le32(b, 18));
    layout.height = static_cast<std::int32_t>(le32(b, 22));
    layout.bitsPerPixel = le16(b, 28);
    layout.compression = le32(b, 30);
    usedColours = le32(b, 46);
  }
  layout.paletteAt = kFileHeaderBytes + headerBytes;

  if (layout.compression != kRgb && layout.compression != kBitFields) refuse("compressed bitmap");
  switch (layout.bitsPerPixel) {
    case 1:
    case 4:
    case 8:
      if (layout.compression != kRgb) refuse("bit fields on a bitmap with a colour table");
      layout.paletteCount = std::size_t{1} << layout.bitsPerPixel;
      // A smaller stated count shortens the table, and a larger one is held to the 2, 16 or 256
      // entries that readPalette() has room for.
      if (usedColours != 0) layout.paletteCount = std::min(layout.paletteCount, usedColours);
      break;
    // Five bits for each channel, unless the file's own masks replace these below.
    case 16:
      layout.masks[0] = 0x7C00;
      layout.masks[1] = 0x03E0;
      layout.masks[2] = 0x001F;
      break;
    case 24:
      if (layout.compression != kRgb) refuse("bit fields on a 24-bit bitmap");
      break;
    case 32:
      layout.masks[0] = 0xFF0000;
      layout.masks[1] = 0x00FF00;
      layout.masks[2] = 0x0000FF;
      break;
    default:
      refuse("unknown bits per pixel");
  }
  if (layout.compression == kBitFields) {
    // The masks follow a plain information header; later headers hold them
    // at the same place.
    if (b.size() < kFileHeaderBytes + kInfoHeaderBytes + 12) refuse("bit fields cut short");
    for (std::size_t i = 0; i < 3; ++i)
      layout.masks[i] = le32(b, kFileHeaderBytes + kInfoHeaderBytes + 4 * i);
    if (headerBytes == kInfoHeaderBytes) layout.paletteAt += 12;
  }
  if (layout.width <= 0 || layout.height == 0) refuse("no pixels");
  // Checked here because readPalette() indexes the bytes without a test of its own. Without a
  // colour table the count is 0.
  if (layout.paletteAt + layout.paletteCount * layout.paletteEntryBytes > b.size()) {
    refuse("colour table cut short");
  }
  return layout;
}

std::vector<Pixel> readPalette(Bytes b, const Layout& layout) {
  // Indices past the table show black, as nothing defines them.
  std::vector<Pixel> palette(std::size_t{1} << std::min(layout.bitsPerPixel, 8u), kBlack);
  for (std::size_t i = 0; i < layout.paletteCount; ++i) {
    const std::size_t at = layout.paletteAt + i * layout.paletteEntryBytes;
    // Entries are stored blue, green, red; a fourth byte, where there is one, is skipped.
    palette[i] = rgb(b[at + 2], b[at + 1], b[at]);
  }
  return palette;
}

}  // namespace

Image readBmp(PictureReader& file, Size visible) {
  const Bytes head = file.head();
  const Layout layout = readLayout(head);
  // In 64 bits even the lowest 32-bit height, -2147483648, can be negated.
  const std::int64_t rows = layout.height < 0 ? -layout.height : layout.height;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits are 120 bits, which round up to
  // 128, so 16 bytes.
  const std::uint64_t rowBytes =
      (static_cast<std::uint64_t>(layout.width) * layout.bitsPerPixel + 31) / 32 * 4;
  // Compared with the file size before being subtracted from it, so the difference cannot wrap
  // round.
  const std::uint64_t dataAt = le32(head, 10);
  // Uncompressed data must all be there, which also bounds the work by the
  // file's own length.
  if (dataAt > file.fileSize() || rowBytes * static_cast<std::uint64_t>(rows) > file.fileSize() - dataAt) {
    refuse("pixel data cut short");
  }

  const std::vector<Pixel> palette = readPalette(head, layout);
  const Channel red(layout.masks[0]);
  const Channel green(layout.masks[1]);
  const Channel blue(layout.masks[2]);
  // The inner max() keeps the upper bound from falling below 0, as clamp() requires.
  const int width = static_cast<int>(std::clamp<std::int64_t>(layout.width, 0, std::max(visible.width, 0)));
  const int height = static_cast<int>(std::clamp<std::int64_t>(rows, 0, std::max(visible.height, 0)));
  Image picture(width, height);
  if (width == 0 || height == 0) return picture;
  // The kept rows lie together, at the start of the data when stored
  // top-down and at its end when bottom-up; they are read in the file's
  // order, one at a time.
  const std::int64_t firstStored = layout.height < 0 ? 0 : rows - height;
  // With 100 rows stored bottom-up and 30 visible, firstStored is 70: stored rows 70 to 99 become
  // picture rows 29 down to 0.
  const std::uint64_t firstAt = dataAt + static_cast<std::uint64_t>(firstStored) * rowBytes;
  if (file.skip(firstAt) != firstAt) refuse("pixel data cut short");
  // Holds a whole stored row with its padding, even when fewer columns are kept, so that each read
  // ends where the next row starts.
  std::vector<unsigned char> row(static_cast<std::size_t>(rowBytes));
  for (std::int64_t stored = firstStored; stored < firstStored + height; ++stored) {
    if (file.read(row) != row.size()) refuse("pixel data cut short");
    const int y = static_cast<int>(layout.height < 0 ? stored : rows - 1 - stored);
    const unsigned char* in = row.data();
    Pixel* out = picture.row(y);
    for (int x = 0; x < width; ++x) {
      const auto ux = static_cast<std::size_t>(x);
      switch (layout.bitsPerPixel) {
        case 1:
        case 4:
        case 8: {
          const unsigned bits = layout.bitsPerPixel;
          const std::size_t bit = ux * bits;
          // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
          // 0.
          const unsigned shift = 8 - bits - static_cast<unsigned>(bit % 8);
          // The bit mask keeps the index below the palette's size, also for indices the file's
          // table leaves out.
          out[x] = palette[(in[bit / 8] >> shift) & ((1u << bits) - 1)];
          break;
        }
        case 16: {
          const std::uint32_t packed = std::uint32_t{in[2 * ux]} | std::uint32_t{in[2 * ux + 1]} << 8;
          out[x] = red(packed) << 16 | green(packed) << 8 | blue(packed);
          break;
        }
        case 24:
          out[x] = rgb(in[3 * ux + 2], in[3 * ux + 1], in[3 * ux]);
          break;
        // Only 32 bits reach this case, since readLayout() refuses other depths. Bits outside the
        // masks, such as the top byte under the default ones, are dropped.
        default: {
          const std::uint32_t packed = std::uint32_t{in[4 * ux]} | std::uint32_t{in[4 * ux + 1]} << 8 |
                                       std::uint32_t{in[4 * ux + 2]} << 16 |
                                       std::uint32_t{in[4 * ux + 3]} << 24;
          out[x] = red(packed) << 16 | green(packed) << 8 | blue(packed);
        }
      }
    }
  }
  return picture;
}

}  // namespace rvz
