#pragma once

#include <wayland-client.h>

#include <cstddef>

#include "common/geometry.h"
#include "pixels/image.h"
#include "pixels/rect_copy.h"
#include "platform/posix/unique_fd.h"
#include "platform/wayland/wayland_proxy.h"

namespace rvz {

// A frame's pixels in memory shared with the compositor, in the pixel
// layout of Image (XRGB8888), and the rows it still lacks of the back image
// it shows.
class WaylandShmBuffer {
 public:
  // Throws PlatformFailure when the memory cannot be had.
  WaylandShmBuffer(wl_shm* shm, Size size);
  ~WaylandShmBuffer();
  WaylandShmBuffer(const WaylandShmBuffer&) = delete;
  WaylandShmBuffer& operator=(const WaylandShmBuffer&) = delete;

  wl_buffer* buffer() const { return buffer_.get(); }
  Size size() const { return size_; }
  // False from an attach until the compositor gives the buffer back.
  bool free() const { return free_; }
  void attached() { free_ = false; }

  // Rows of the back image changed since this buffer last took them.
  void outdate(RowSpan rows) { stale_ = stale_.united(rows); }
  RowSpan stale() const { return stale_; }
  // Takes the rows it lacks, `parts` of what the back image shows: from
  // `back`, of the buffer's size, and from `kept`, the back image's kept
  // copy, if any.
  void catchUp(const ShownParts& parts, const Image& back, const Image* kept);

 private:
  Size size_;
  std::size_t bytes_ = 0;
  UniqueFd memory_;
  Pixel* pixels_ = nullptr;
  WaylandPtr<wl_buffer> buffer_;
  bool free_ = true;
  RowSpan stale_;
};

}  // namespace rvz
