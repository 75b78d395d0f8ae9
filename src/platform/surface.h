#pragma once

#include "platform/image.h"

namespace rvz {

// A hidden picture surface: its background colour with its picture, if any,
// unscaled at the top-left and cut off at the right and bottom edges.
class Surface {
 public:
  Surface(int width, int height, Pixel backColor);

  // Picture and background change what the drawing context holds at once.
  void setPicture(Image picture);
  void setBackColor(Pixel color);
  void cls();

  // Sizes the surface; a picture set earlier stays only as far as it fitted.
  void setSize(int width, int height);
  float width() const { return static_cast<float>(pixels_.width()); }
  float height() const { return static_cast<float>(pixels_.height()); }

  // The drawing context: the surface's current pixels.
  const Image& hdc() const { return pixels_; }

 private:
  void compose();

  Pixel backColor_;
  Image picture_;
  Image pixels_;
};

}  // namespace rvz
