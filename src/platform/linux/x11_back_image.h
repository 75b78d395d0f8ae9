#pragma once

#include <X11/Xlib.h>

#include <memory>

#include "pixels/rect_copy.h"
#include "platform/window_system.h"

namespace rvz {

// The back image of one X window and the pictures copied into it, all held
// in the X server as pixmaps: a picture crosses to the server once (through
// shared memory where the server offers it), and from then on every frame
// and every repaint is a copy inside the server, which an accelerated server
// makes on its GPU.
class X11BackImage {
 public:
  // A back image of `size` in `fill`, for `window` of `display`; throws
  // PlatformFailure when the window's visual has no red, green and blue
  // channels of its own (true or direct colour).
  X11BackImage(Display* display, ::Window window, Size size, Pixel fill);
  ~X11BackImage();
  X11BackImage(const X11BackImage&) = delete;
  X11BackImage& operator=(const X11BackImage&) = delete;

  Size size() const { return size_; }

  std::unique_ptr<WindowPicture> upload(const Image& pixels);
  void bitBlt(int x, int y, int w, int h, const WindowPicture& picture);

  // Copies the rows changed since the last present onto the window and
  // waits for the server's answer, after which they are on screen.
  void present();

  // Copies the whole back image onto the window again, as an expose asks.
  void repaint();

 private:
  void putPixels(const Image& pixels, Pixmap target);

  Display* display_;
  ::Window window_;
  Size size_;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  GC gc_ = nullptr;
  Pixmap back_ = 0;
  RowSpan changed_;
  // Until the server refuses it: a remote display has no shared memory.
  bool sharedMemory_ = false;
};

}  // namespace rvz
