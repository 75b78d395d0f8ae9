/*
 * Decides from a file's head whether it may be decoded. The format is recognised first, then the
 * size its headers declare has to be known and within the limit. Each refusal is a DecodeFailure
 * carrying a short reason, and undecodablePicture joins such a reason to the picture's path.
 */
#include "pixels/picture_checks.h"

#include <algorithm>
#include <optional>

#include "common/failures.h"

namespace rvz {

PictureFormat checkedPictureFormat(std::span<const unsigned char> head, int maxSide, bool whole) {
  const std::optional<PictureFormat> format = detectPictureFormat(head);
  if (!format) throw DecodeFailure("not a picture format that can be shown");
  const std::optional<PictureSize> declared = declaredPictureSize(head);
  // A GIF may hold any number of extension blocks before its first frame;
  // its decoder checks the screen and the frame it comes to.
  if (!declared && *format == PictureFormat::Gif && !whole) return *format;
  // A GIF gets here only when the head is the whole file, so reading on could not turn up a frame.
  if (!declared) throw DecodeFailure("size cannot be read before decoding");
  checkPictureSide(declared->width, declared->height, maxSide);
  return *format;
}

void checkPictureSide(std::int64_t width, std::int64_t height, int maxSide) {
  if (width <= 0 || height <= 0) throw DecodeFailure("no pixels");
  if (width > maxSide || height > maxSide) {
    throw DecodeFailure(std::to_string(width) + " x " + std::to_string(height) +
                        " pixels is over the limit of " + std::to_string(maxSide) + " on a side");
  }
}

Size keptPart(std::int64_t width, std::int64_t height, Size visible) {
  // Clamping in 64 bits comes before the cast, so a huge declared side cannot overflow int. A
  // negative visible side counts as 0, as clamp needs a lower bound no greater than its upper one.
  return {static_cast<int>(std::clamp<std::int64_t>(width, 0, std::max(visible.width, 0))),
          static_cast<int>(std::clamp<std::int64_t>(height, 0, std::max(visible.height, 0)))};
}

void undecodablePicture(const std::string& path, const std::string& reason) {
  throw DecodeFailure("Invalid picture: " + path + " (" + reason + ")");
}

}  // namespace rvz
