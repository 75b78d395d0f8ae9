#include "platform/wayland/wayland_shm_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "common/failures.h"
#include "platform/posix/system_failure.h"

namespace rvz {

WaylandShmBuffer::WaylandShmBuffer(wl_shm* shm, Size size)
    : size_{std::max(size.width, 1), std::max(size.height, 1)},
      bytes_(static_cast<std::size_t>(size_.width) * static_cast<std::size_t>(size_.height) * sizeof(Pixel)),
      memory_(memfd_create("ruvuzavizer-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING)),
      stale_{0, size_.height} {
  if (!memory_.valid()) throw systemFailure("memfd_create");
  if (ftruncate(memory_.get(), static_cast<off_t>(bytes_)) != 0) throw systemFailure("ftruncate of a frame");
  void* mapped = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, memory_.get(), 0);
  if (mapped == MAP_FAILED) throw systemFailure("mmap of a frame");
  pixels_ = static_cast<Pixel*>(mapped);
  // The pool is only the way the memory reaches the compositor: the buffer
  // keeps it.
  const WaylandPtr<wl_shm_pool> pool(
      wl_shm_create_pool(shm, memory_.get(), static_cast<std::int32_t>(bytes_)));
  buffer_.reset(wl_shm_pool_create_buffer(pool.get(), 0, size_.width, size_.height,
                                          size_.width * static_cast<int>(sizeof(Pixel)),
                                          WL_SHM_FORMAT_XRGB8888));
  static constexpr wl_buffer_listener kListener{
      [](void* data, wl_buffer* /*buffer*/) { static_cast<WaylandShmBuffer*>(data)->free_ = true; }};
  wl_buffer_add_listener(buffer_.get(), &kListener, this);
}

WaylandShmBuffer::~WaylandShmBuffer() {
  buffer_.reset();
  if (pixels_ != nullptr) munmap(pixels_, bytes_);
}

void WaylandShmBuffer::catchUp(const ShownParts& parts, const Image& back, const Image* kept) {
  for (const Rect& part : parts.fromBack) {
    copyClipped(pixels_, size_, {part.x, part.y, part.x, part.y, part.width, part.height}, back);
  }
  if (parts.fromCopy && kept != nullptr) copyClipped(pixels_, size_, *parts.fromCopy, *kept);
  stale_ = {};
}

}  // namespace rvz
