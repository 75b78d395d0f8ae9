#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "common/geometry.h"

namespace rvz {

// 0x00RRGGBB: the layout of a 24-bit X11 visual, so frames need no conversion.
using Pixel = std::uint32_t;

constexpr Pixel rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return (Pixel{r} << 16) | (Pixel{g} << 8) | Pixel{b};
}
constexpr Pixel kBlack = rgb(0, 0, 0);
constexpr Pixel kWhite = rgb(255, 255, 255);

// Where pictures keep their pixels. A pixel made without a value starts
// unset, where std::allocator would zero it. Once keepPictureBlocks() has
// been called, the last block of picture size let go is kept for the next
// picture of that size.
struct PixelStorage {
  using value_type = std::uint32_t;
  template <class U>
  struct rebind {
    using other = PixelStorage;
  };

  value_type* allocate(std::size_t count);
  void deallocate(value_type* block, std::size_t count) noexcept;

  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }

  bool operator==(const PixelStorage&) const = default;
};

// For a heap that hands large blocks straight back to the system
// (Windows'): there a block fresh from the system costs a page fault on
// each of its pages when first written, on every picture. Where the heap
// keeps them itself (glibc's), one kept here would only be one picture more
// in memory.
void keepPictureBlocks();

// A packed width x height pixel buffer; the empty image is 0 x 0.
class Image {
 public:
  Image() = default;
  Image(int width, int height, Pixel fill = kBlack);

  // An image whose pixels are not set, for a decoder that writes every one
  // of them: filling first would be one more pass over the whole picture.
  static Image forOverwrite(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  Size size() const { return {width_, height_}; }
  bool empty() const { return width_ == 0 || height_ == 0; }

  Pixel* row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * stride(); }
  const Pixel* row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * stride(); }
  Pixel at(int x, int y) const { return row(y)[x]; }
  void set(int x, int y, Pixel p) { row(y)[x] = p; }

  bool operator==(const Image&) const = default;

 private:
  struct Unset {};
  Image(int width, int height, Unset);

  std::size_t stride() const { return static_cast<std::size_t>(width_); }

  int width_ = 0;
  int height_ = 0;
  std::vector<Pixel, PixelStorage> pixels_;
};

// The top-left part of `image` that fits in `size`; the image itself when
// it fits whole.
Image topLeftPart(Image image, int width, int height);

}  // namespace rvz
