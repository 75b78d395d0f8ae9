#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/back_image.h"

namespace rvz {

enum class Pointer { Default, Busy, Invisible };

struct Size {
  int width = 0;
  int height = 0;
};

// A borderless top-level window at an exact place, shown from the moment it
// is created, whose client area is its back image.
struct WindowSpec {
  std::string title;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  Pixel background = kBlack;
};

// A shown window; destroying it closes it.
class Window {
 public:
  virtual ~Window() = default;

  // Every repaint, whatever its cause, shows this image.
  virtual BackImage& backImage() = 0;

  // Puts the whole back image on screen; returns when it is there.
  virtual void present() = 0;

  virtual void focus() = 0;
  virtual void setPointer(Pointer pointer) = 0;

  // Brings the window to the front of the others.
  virtual void raise() = 0;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;

  // The primary screen's size in pixels.
  virtual Size primaryScreenSize() = 0;

  // Creates the window, fills its back image with the background colour and
  // returns once it is visible.
  virtual std::unique_ptr<Window> showWindow(const WindowSpec& spec) = 0;

  // A modal message with the stop icon and one OK button, captioned with the
  // application title; returns when dismissed.
  virtual void messageBox(std::string_view text) = 0;
};

}  // namespace rvz
