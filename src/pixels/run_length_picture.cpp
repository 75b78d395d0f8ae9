/*
 * Writes each run at a running pixel index, from which column and row follow, so a run may
 * continue over the end of a row.
 */
#include "pixels/run_length_picture.h"

#include "common/failures.h"

namespace rvz {

Image unpack(const RunLengthPicture& picture) {
  Image image(picture.width, picture.height);
  const auto total = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
  std::size_t filled = 0;
  const auto& runs = picture.runs;
  if (runs.size() % 4 != 0) throw PlatformFailure("Corrupt built-in picture");
  for (std::size_t i = 0; i < runs.size(); i += 4) {
    const std::size_t count = runs[i];
    // Tested before any pixel of the run is written, so none lands outside the image.
    if (count == 0 || filled + count > total) throw PlatformFailure("Corrupt built-in picture");
    const Pixel p = rgb(runs[i + 1], runs[i + 2], runs[i + 3]);
    for (std::size_t k = filled; k < filled + count; ++k) {
      // In a picture 10 wide, index 23 is column 3 of row 2. A width of 0 makes the total 0, so
      // the test above throws before this divides.
      image.set(static_cast<int>(k % static_cast<std::size_t>(picture.width)),
                static_cast<int>(k / static_cast<std::size_t>(picture.width)), p);
    }
    filled += count;
  }
  if (filled != total) throw PlatformFailure("Corrupt built-in picture");
  return image;
}

}  // namespace rvz
