/*
 * Feeds a decoder its file front to back. PictureReader hands out bytes from one fixed buffer and
 * refills it from its PictureInput once it is used up. The first fill is also copied as the head,
 * so checks can look at those bytes while decoding still starts at byte 0.
 */
#include "pixels/picture_input.h"

#include <algorithm>
#include <cstring>

namespace rvz {

std::size_t FileInput::read(std::span<unsigned char> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const std::size_t n = readSome(out.subspan(got));
    if (n == 0) break;
    got += n;
  }
  at_ += got;
  return got;
}

std::uint64_t FileInput::skip(std::uint64_t count) {
  // The inner min keeps the subtraction from wrapping if reads have gone past the length known at
  // opening; nothing is skipped then.
  const std::uint64_t passed = std::min(count, size_ - std::min(size_, at_));
  moveOn(passed);
  at_ += passed;
  return passed;
}

std::size_t MemoryInput::read(std::span<unsigned char> out) {
  const std::size_t n = std::min(out.size(), bytes_.size() - at_);
  // An empty span may have a null pointer, which memcpy must not be given even for zero bytes.
  if (n != 0) std::memcpy(out.data(), bytes_.data() + at_, n);
  at_ += n;
  return n;
}

std::uint64_t MemoryInput::skip(std::uint64_t count) {
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, bytes_.size() - at_));
  at_ += n;
  return n;
}

PictureReader::PictureReader(PictureInput& input) : input_(input), buffer_(kHeadBytes) {
  while (end_ < buffer_.size()) {
    const std::size_t n = input_.read(std::span(buffer_).subspan(end_));
    if (n == 0) break;
    end_ += n;
  }
  head_.assign(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(end_));
}

bool PictureReader::refill() {
  // Call this only with the buffer used up, as its whole content is counted as consumed and
  // overwritten.
  consumed_ += end_;
  at_ = 0;
  end_ = input_.read(buffer_);
  return end_ != 0;
}

std::span<const unsigned char> PictureReader::buffered() {
  if (at_ == end_) refill();
  return std::span<const unsigned char>(buffer_).subspan(at_, end_ - at_);
}

std::size_t PictureReader::read(std::span<unsigned char> out) {
  std::size_t got = 0;
  while (got < out.size()) {
    const std::span<const unsigned char> ready = buffered();
    if (ready.empty()) break;
    const std::size_t n = std::min(ready.size(), out.size() - got);
    std::memcpy(out.data() + got, ready.data(), n);
    at_ += n;
    got += n;
  }
  return got;
}

std::uint64_t PictureReader::skip(std::uint64_t count) {
  const std::size_t inBuffer = static_cast<std::size_t>(std::min<std::uint64_t>(count, end_ - at_));
  at_ += inBuffer;
  if (inBuffer == count) return count;
  // Past the buffer: the input passes over the rest, and the buffer starts
  // again where it stops.
  consumed_ += end_;
  at_ = end_ = 0;
  // With 10 bytes left in the buffer, a skip of 100 asks the input for 90. The buffer was emptied
  // above, so the next read refills from there.
  const std::uint64_t passed = input_.skip(count - inBuffer);
  consumed_ += passed;
  return inBuffer + passed;
}

}  // namespace rvz
