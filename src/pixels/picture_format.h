#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace rvz {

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
