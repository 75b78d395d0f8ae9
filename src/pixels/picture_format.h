#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace rvz {

struct PictureSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

// The size a picture file's header declares (for a GIF the larger of its
// screen and its first frame), read without decoding; nullopt for a format
// whose size cannot be read this way or a header too short or malformed.
std::optional<PictureSize> declaredPictureSize(std::span<const unsigned char> file);

// True when the bytes start like a JPEG file.
bool looksLikeJpeg(std::span<const unsigned char> file);

}  // namespace rvz
