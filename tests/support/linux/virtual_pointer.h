#pragma once

#include <memory>
#include <string>

#include "common/geometry.h"

struct wl_display;

namespace rvz::test {

// A pointer of a client of its own on the Wayland compositor at `socket`,
// which a test moves as a user would move the mouse.
class VirtualPointer {
 public:
  // Throws std::runtime_error when the compositor offers no virtual pointers.
  explicit VirtualPointer(const std::string& socket);
  ~VirtualPointer();
  VirtualPointer(const VirtualPointer&) = delete;
  VirtualPointer& operator=(const VirtualPointer&) = delete;

  // Puts the pointer at (x, y) of the layout, `layout` large, and returns
  // once the compositor has taken the move.
  void moveTo(int x, int y, Size layout);

 private:
  struct Objects;
  std::unique_ptr<Objects> objects_;
};

}  // namespace rvz::test
