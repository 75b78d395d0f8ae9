// GIF through giflib, its first frame only, placed on the logical screen
// as a browser shows it and decoded line by line: the lines below the
// window are never stored.

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "common/failures.h"
#include "platform/linux/linux_picture_decoders.h"

namespace rvz {
namespace {

struct Input {
  PictureBytes file;
  std::size_t at = 0;
};

int readInput(GifFileType* gif, GifByteType* out, int wanted) {
  Input& input = *static_cast<Input*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(wanted, 0)), input.file.size() - input.at);
  std::memcpy(out, input.file.data() + input.at, n);
  input.at += n;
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

// Reads up to the first frame's descriptor; returns its transparent colour
// index, or -1.
int skipToFirstFrame(GifFileType* gif) {
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    check(gif, DGifGetRecordType(gif, &type));
    if (type == IMAGE_DESC_RECORD_TYPE) return transparent;
    if (type == TERMINATE_RECORD_TYPE) throw DecodeFailure("no frame");
    if (type != EXTENSION_RECORD_TYPE) continue;
    int code = 0;
    GifByteType* block = nullptr;
    check(gif, DGifGetExtension(gif, &code, &block));
    if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] >= 4 && (block[1] & 0x01) != 0) {
      transparent = block[4];
    }
    while (block != nullptr) check(gif, DGifGetExtensionNext(gif, &block));
  }
}

// The order in which an interlaced frame's lines are stored: first line and
// step of each pass.
constexpr int kInterlacedPasses[4][2] = {{0, 8}, {4, 8}, {2, 4}, {1, 2}};
constexpr int kInOrder[1][2] = {{0, 1}};

}  // namespace

Image decodeGif(PictureBytes file, Size visible, int maxSide) {
  Input input{file};
  int error = 0;
  const std::unique_ptr<GifFileType, GifClose> owner(DGifOpen(&input, readInput, &error));
  if (!owner) fail(error);
  GifFileType* const gif = owner.get();
  const int transparent = skipToFirstFrame(gif);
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
      // In order, nothing after the window's last line is needed.
      if (!frame.Interlace && screenY >= kept.height) return picture;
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
