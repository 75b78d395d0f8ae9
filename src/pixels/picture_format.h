#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace rvz {

// The limits every picture loader applies before it decodes.
// A side far beyond any screen; the memory a picture of it needs is still
// within what a display PC has.
inline constexpr int kMaxPictureSide = 16384;
// Far above any real advertisement; files are read as a stream, so this
// bounds the time a stray file can take to pass through, not memory.
inline constexpr std::int64_t kMaxPictureFileBytes = std::int64_t{256} * 1024 * 1024;
// A real progressive JPEG has about ten scans; hundreds of valid ones cost
// a pass over the whole picture each and serve only to freeze the screen.
inline constexpr int kMaxJpegScans = 100;
// An interlaced PNG's rows come in seven passes, the last holding every
// other row: half of the picture is inflated and converted whatever the
// window shows, at up to 10 ns a pixel (16-bit RGBA). Past this it would
// hold the screen for more than about half a second.
inline constexpr std::int64_t kMaxInterlacedPngPixels = 64'000'000;
// Why an entry of the pictures folder that is a link is refused: whoever may
// write the folder could otherwise put any file the screen's user can read
// on the public screen.
inline constexpr const char* kLinkRefusal = "a link: only the images folder's own files are shown";

// The picture formats the screen shows; everything else is refused unread.
enum class PictureFormat { Jpeg, Png, Gif, Bmp, WebP };

struct PictureSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The format a file's first bytes announce, whatever its name; nullopt for
// any other content.
std::optional<PictureFormat> detectPictureFormat(std::span<const unsigned char> file);

// The size a picture file's headers declare, read without decoding: for a
// GIF the extent of its screen and of every frame on it; nullopt for an
// unknown format or headers that are cut short or malformed.
std::optional<PictureSize> declaredPictureSize(std::span<const unsigned char> file);

}  // namespace rvz
