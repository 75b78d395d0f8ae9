#include "pixels/image.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "common/failures.h"

namespace rvz {

namespace {

// Blocks from a quarter of a 960 x 540 picture to twice a 1920 x 1080 one
// are kept; larger ones go back to the system, so that a 4K picture does
// not stay in memory twice.
constexpr std::size_t kKeptFromBytes = std::size_t{512} * 1024;
constexpr std::size_t kKeptUpToBytes = std::size_t{16} * 1024 * 1024;

// The block kept; one is enough, as the program holds one picture while it
// decodes the next. Never destroyed: pictures in static objects may go
// after it.
struct KeptBlock {
  std::mutex lock;
  bool keeping = false;
  PixelStorage::value_type* block = nullptr;
  std::size_t count = 0;
};
KeptBlock& keptBlock() {
  static auto* kept = new KeptBlock;  // NOLINT(cppcoreguidelines-owning-memory): lives as long as the process
  return *kept;
}

bool keepable(std::size_t count) {
  const std::size_t bytes = count * sizeof(PixelStorage::value_type);
  return bytes >= kKeptFromBytes && bytes <= kKeptUpToBytes;
}

std::size_t pixelCount(int width, int height) {
  if (width < 0 || height < 0) throw PlatformFailure("Invalid picture size");
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

}  // namespace

PixelStorage::value_type* PixelStorage::allocate(std::size_t count) {
  if (keepable(count)) {
    KeptBlock& kept = keptBlock();
    const std::lock_guard guard(kept.lock);
    // Of the same size only, as it goes back with the size asked for: the
    // part of a picture a window keeps is mostly the window's size.
    if (kept.block != nullptr && kept.count == count) return std::exchange(kept.block, nullptr);
  }
  return std::allocator<value_type>().allocate(count);
}

void PixelStorage::deallocate(value_type* block, std::size_t count) noexcept {
  if (keepable(count)) {
    KeptBlock& kept = keptBlock();
    const std::lock_guard guard(kept.lock);
    if (kept.keeping) {
      std::swap(block, kept.block);
      std::swap(count, kept.count);
      if (block == nullptr) return;
    }
  }
  std::allocator<value_type>().deallocate(block, count);
}

void keepPictureBlocks() {
  KeptBlock& kept = keptBlock();
  const std::lock_guard guard(kept.lock);
  kept.keeping = true;
}

Image::Image(int width, int height, Pixel fill) : width_(width), height_(height) {
  pixels_.assign(pixelCount(width, height), fill);
}

Image::Image(int width, int height, Unset) : width_(width), height_(height) {
  pixels_.resize(pixelCount(width, height));
}

Image Image::forOverwrite(int width, int height) { return Image(width, height, Unset{}); }

Image topLeftPart(Image image, int width, int height) {
  const int w = std::clamp(width, 0, image.width());
  const int h = std::clamp(height, 0, image.height());
  if (w == image.width() && h == image.height()) return image;
  Image part(w, h);
  for (int y = 0; y < h; ++y) {
    std::memcpy(part.row(y), image.row(y), static_cast<std::size_t>(w) * sizeof(Pixel));
  }
  return part;
}

}  // namespace rvz
