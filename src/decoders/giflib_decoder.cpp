// GIF through giflib, its first frame only, placed on the logical screen
// as a browser shows it and decoded line by line: the lines below the
// window are never stored. What comes before the frame is walked here, at
// the speed of a scan through the file: giflib is handed the screen's
// header and then the frame.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/failures.h"
#include "decoders/picture_decoders.h"

namespace rvz {
namespace {

// The header and screen descriptor with its colour table, then the file
// from the first frame's descriptor on.
struct Input {
  std::vector<unsigned char> screen;
  std::size_t at = 0;
  PictureReader* file;
};

int readInput(GifFileType* gif, GifByteType* out, int wanted) {
  Input& input = *static_cast<Input*>(gif->UserData);
  const auto size = static_cast<std::size_t>(std::max(wanted, 0));
  std::size_t n = std::min(size, input.screen.size() - input.at);
  std::memcpy(out, input.screen.data() + input.at, n);
  input.at += n;
  // A file that cannot be read is one cut short for giflib, which says so.
  try {
    n += input.file->read(std::span(out + n, size - n));
  } catch (const DecodeFailure&) {
  }
  return static_cast<int>(n);
}

struct GifClose {
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    DGifCloseFile(gif, &ignored);
  }
};

[[noreturn]] void fail(int error) {
  const char* text = GifErrorString(error);
  throw DecodeFailure(text != nullptr ? text : "GIF error");
}

void check(GifFileType* gif, int result) {
  if (result == GIF_ERROR) fail(gif->Error);
}

constexpr std::size_t kScreenBytes = 13;  // signature, version and screen descriptor

std::size_t colourTableBytes(unsigned packed) {
  return (packed & 0x80) != 0 ? 3u * (std::size_t{1} << ((packed & 0x07) + 1)) : 0;
}

// Reads the header and the screen's colour table into `input`, then walks
// the blocks before the first frame, leaving the file at its descriptor.
// Returns the transparent colour index the last graphic control block
// before it gives, or -1.
int walkToFirstFrame(PictureReader& file, Input& input) {
  input.screen.resize(kScreenBytes);
  if (file.read(input.screen) != kScreenBytes) throw DecodeFailure("GIF header cut short");
  input.screen.resize(kScreenBytes + colourTableBytes(input.screen[10]));
  const std::span<unsigned char> table = std::span(input.screen).subspan(kScreenBytes);
  if (file.read(table) != table.size()) throw DecodeFailure("GIF colour table cut short");
  int transparent = -1;
  for (;;) {
    const int introducer = file.byte();
    if (introducer == ',') break;
    if (introducer == ';') throw DecodeFailure("no frame");
    if (introducer != '!')
      throw DecodeFailure(introducer < 0 ? "GIF cut short before its first frame" : "wrong record type");
    const int label = file.byte();
    int size = file.byte();
    if (label == GRAPHICS_EXT_FUNC_CODE && size >= 4) {
      unsigned char control[4];
      if (file.read(control) != 4) throw DecodeFailure("GIF cut short before its first frame");
      transparent = (control[0] & 0x01) != 0 ? control[3] : -1;
      file.skip(static_cast<std::size_t>(size) - 4);
      size = file.byte();
    }
    // Sub-blocks of any kind are passed over as they come.
    while (size > 0) {
      if (file.skip(static_cast<std::size_t>(size)) != static_cast<std::size_t>(size))
        size = -1;
      else
        size = file.byte();
    }
    if (size < 0) throw DecodeFailure("GIF cut short before its first frame");
  }
  input.screen.push_back(',');
  return transparent;
}

// The order in which an interlaced frame's lines are stored: first line and
// step of each pass.
constexpr int kInterlacedPasses[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
constexpr int kInOrder[1][2] = {{0, 1}};

}  // namespace

Image decodeGif(PictureReader& file, Size visible, int maxSide) {
  Input input{{}, 0, &file};
  const int transparent = walkToFirstFrame(file, input);
  int error = 0;
  const std::unique_ptr<GifFileType, GifClose> owner(DGifOpen(&input, readInput, &error));
  if (!owner) fail(error);
  GifFileType* const gif = owner.get();
  GifRecordType type = UNDEFINED_RECORD_TYPE;
  check(gif, DGifGetRecordType(gif, &type));
  check(gif, DGifGetImageDesc(gif));
  const GifImageDesc frame = gif->Image;
  // A frame without pixels is not a reason to show another one instead.
  if (frame.Width <= 0 || frame.Height <= 0) throw DecodeFailure("first frame has no pixels");
  // Some encoders write a screen smaller than its frame; it grows to hold it.
  const std::int64_t screenWidth =
      std::max<std::int64_t>(gif->SWidth, std::int64_t{frame.Left} + frame.Width);
  const std::int64_t screenHeight =
      std::max<std::int64_t>(gif->SHeight, std::int64_t{frame.Top} + frame.Height);
  checkPictureSide(screenWidth, screenHeight, maxSide);
  const ColorMapObject* colours = frame.ColorMap != nullptr ? frame.ColorMap : gif->SColorMap;
  if (colours == nullptr) throw DecodeFailure("no colour table");

  // What the frame leaves uncovered, or leaves transparent, is black.
  const Size kept = keptPart(screenWidth, screenHeight, visible);
  Image picture(kept.width, kept.height);
  std::vector<GifPixelType> line(static_cast<std::size_t>(frame.Width));
  const std::span<const int[2]> passes =
      frame.Interlace ? std::span<const int[2]>(kInterlacedPasses) : std::span<const int[2]>(kInOrder);
  for (const auto& pass : passes) {
    for (int y = pass[0]; y < frame.Height; y += pass[1]) {
      const int screenY = frame.Top + y;
      // Nothing after the window's last line is needed once the last pass
      // (the only one, in order) comes to it.
      if (&pass == &passes.back() && screenY >= kept.height) return picture;
      check(gif, DGifGetLine(gif, line.data(), frame.Width));
      if (screenY >= kept.height) continue;
      Pixel* out = picture.row(screenY);
      const int columns = std::min(frame.Width, kept.width - frame.Left);
      for (int x = 0; x < columns; ++x) {
        const int index = line[static_cast<std::size_t>(x)];
        if (index == transparent || index >= colours->ColorCount) continue;
        const GifColorType& c = colours->Colors[index];
        out[frame.Left + x] = rgb(c.Red, c.Green, c.Blue);
      }
    }
  }
  return picture;
}

}  // namespace rvz
