#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/geometry.h"
#include "pixels/image.h"
#include "timing/clock.h"

namespace rvz {

enum class Pointer { Default, Busy, Invisible };

// The colours of the desktop's scheme that the windows are drawn in.
enum class SystemColour { ButtonText, WindowText, ActiveCaptionText };

// What the standard scheme gives `colour`, for a window system that has no
// scheme of its own.
Pixel standardSchemeColour(SystemColour colour);

// A borderless top-level window at an exact place, shown from the moment it
// is created, whose client area is its back image.
struct WindowSpec {
  std::string title;
  Rect place;
  Pixel background = kBlack;
  // The window's icon at the sizes the desktop picks from; may be empty.
  std::vector<Image> icons;
};

// Pixels handed to the window system once, for any number of copies into a
// window's back image; kept where those copies are cheapest (in the display
// server, where there is one).
class WindowPicture {
 public:
  virtual ~WindowPicture() = default;
};

// A shown window; destroying it closes it.
class Window {
 public:
  virtual ~Window() = default;

  // The client area's size as the window system made it, which may differ
  // from the size asked for.
  virtual Size clientSize() const = 0;

  // Hands `pixels` over for copies into this window's back image; a later
  // change of `pixels` changes nothing of the picture.
  virtual std::unique_ptr<WindowPicture> upload(const Image& pixels) = 0;

  // The rectangle copy with plain source copy into the back image, which
  // every repaint, whatever its cause, shows: the picture's (0, 0, w, h)
  // lands at (x, y), cut off at the back image's edges (and at the
  // picture's). The back image starts in the window's background colour.
  virtual void bitBlt(int x, int y, int w, int h, const WindowPicture& picture) = 0;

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

  // The primary screen's place and size in pixels, in the coordinates
  // window places are given in: the other screens lie around it.
  virtual Rect primaryScreen() const = 0;

  // The colour the desktop's scheme gives `colour`.
  virtual Pixel systemColour(SystemColour colour) const = 0;

  // Creates the window, fills its back image with the background colour and
  // returns once it is visible.
  virtual std::unique_ptr<Window> showWindow(const WindowSpec& spec) = 0;

  // A modal message with the stop icon and one OK button, captioned with the
  // application title; returns when dismissed, or by itself once `closeAfter`
  // has passed. Other windows keep being repainted and no timer ticks while
  // it is up; a request to end the program closes it.
  virtual void messageBox(std::string_view text, std::optional<Milliseconds> closeAfter) = 0;
};

}  // namespace rvz
