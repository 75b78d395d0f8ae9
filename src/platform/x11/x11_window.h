#pragma once

#include <X11/Xlib.h>

#include <memory>

#include "platform/window_system.h"
#include "platform/x11/x11_back_image.h"
#include "platform/x11/x11_resources.h"

namespace rvz {

class X11WindowSystem;

// A top-level X window without a frame whose back image and the pictures
// copied into it are pixmaps of the X server, so that frames and repaints
// are copies inside the server; its pointer is the server's per-window
// cursor.
class X11Window : public Window {
 public:
  // Creates the window, unmapped; throws PlatformFailure when it cannot.
  X11Window(X11WindowSystem& system, const WindowSpec& spec);
  ~X11Window() override;
  X11Window(const X11Window&) = delete;
  X11Window& operator=(const X11Window&) = delete;

  // Asks for the window to be mapped; a window manager maps it once it has
  // framed it, and the window system's dispatch tells when.
  void map();
  void noteMapped() { mapped_ = true; }
  bool mapped() const { return mapped_; }
  // Whether a window manager may manage it: whether a monitor shows it.
  bool managed() const { return managed_; }
  // Once mapped: gives the back image the size the window really got and
  // paints it.
  void paintMapped();

  Size clientSize() const override;
  std::unique_ptr<WindowPicture> upload(const Image& pixels) override;
  void bitBlt(int x, int y, int w, int h, const WindowPicture& picture) override;
  void present() override;
  void focus() override;
  void setPointer(Pointer pointer) override;
  void raise() override;

  ::Window xWindow() const { return window_.get(); }

  // Repaints from the back image after the window was exposed.
  void repaint();

 private:
  X11WindowSystem& system_;
  Display* display_;
  Pixel background_;
  X11WindowHandle window_;
  std::unique_ptr<X11BackImage> backImage_;
  X11Cursor cursor_;
  bool mapped_ = false;
  bool managed_ = true;
};

}  // namespace rvz
