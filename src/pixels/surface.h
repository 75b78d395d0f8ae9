#pragma once

#include "pixels/image.h"

namespace rvz {

// A hidden picture surface: its background colour with its picture, if any,
// unscaled at the top-left and cut off at the right and bottom edges.
class Surface {
 public:
  Surface(int width, int height, Pixel backColor);

  // Picture and background change what the drawing context holds at once.
  void setPicture(Image picture);
  void setBackColor(Pixel color);
  // Fills the surface with its background colour, picture on top.
  void clear();

  // Sizes the surface; a picture set earlier stays only as far as it fitted.
  void setSize(int width, int height);
  int width() const { return pixels_.width(); }
  int height() const { return pixels_.height(); }

  // What the surface shows: its background colour with its picture.
  const Image& pixels() const { return pixels_; }

 private:
  void fillAroundPicture();

  Pixel backColor_;
  Size picture_;  // the part of the picture on the surface, at its top-left
  Image pixels_;
};

}  // namespace rvz
