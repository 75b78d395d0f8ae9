#pragma once

#include "pixels/image.h"

namespace rvz {

// Rows [top, bottom) of an image; empty when top >= bottom.
struct RowSpan {
  int top = 0;
  int bottom = 0;
  bool empty() const { return top >= bottom; }
};

// A window's persistent image of its client area. It remembers which rows
// changed since the last present so that present uploads only those.
class BackImage {
 public:
  BackImage(int width, int height, Pixel fill);

  const Image& pixels() const { return image_; }
  int width() const { return image_.width(); }
  int height() const { return image_.height(); }

  // Rows written since the previous call, and forgets them.
  RowSpan takeChanged();

  // The rectangle copy with plain source copy: src's (0, 0, w, h) lands at
  // (x, y), cut off at this image's edges (and at src's).
  void bitBlt(int x, int y, int w, int h, const Image& src);

 private:
  Image image_;
  RowSpan changed_;
};

}  // namespace rvz
