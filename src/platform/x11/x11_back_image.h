#pragma once

#include <X11/Xlib.h>

#include <memory>

#include "pixels/kept_copy.h"
#include "platform/window_system.h"
#include "platform/x11/x11_resources.h"

namespace rvz {

// The back image of one X window and the pictures copied into it, all held
// in the X server as pixmaps: a picture crosses to the server once (through
// shared memory where the server offers it), and from then on every frame
// and every repaint is a copy inside the server, which an accelerated server
// makes on its GPU.
//
// The last copy into the back image is kept as a reference to its picture
// and reaches the back pixmap only when a later copy does not cover it: a
// slide's frames each cover the one before, so each frame is one copy from
// the picture onto the window, not a second one into the back pixmap too.
class X11BackImage {
 public:
  // A back image of `size` in `fill`, for `window` of `display`; throws
  // PlatformFailure when the window's visual has no red, green and blue
  // channels of its own (true or direct colour).
  X11BackImage(Display* display, ::Window window, Size size, Pixel fill);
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
  // Parts of what the back image shows onto the window.
  void show(const ShownParts& parts);

  Display* display_;
  ::Window window_;
  ::Window root_ = None;
  Size size_;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  X11Gc gc_;
  X11Pixmap back_;
  KeptCopy<X11Pixmap> copies_;
  // Until the server refuses it: a remote display has no shared memory.
  bool sharedMemory_ = false;
};

}  // namespace rvz
