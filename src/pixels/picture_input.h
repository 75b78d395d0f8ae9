#pragma once

// A picture file read front to back in pieces, as its decoder asks for
// them: a file of any length within the limits costs a buffer, not its
// length.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace rvz {

class PictureInput {
 public:
  virtual ~PictureInput() = default;

  // The file's length in bytes when it was opened.
  virtual std::uint64_t size() const = 0;
  // Reads up to `out.size()` bytes; fewer only at the end of the file.
  // Throws DecodeFailure when the file cannot be read.
  virtual std::size_t read(std::span<unsigned char> out) = 0;
  // Passes over up to `count` bytes without reading them; returns how many,
  // fewer only at the end of the file.
  virtual std::uint64_t skip(std::uint64_t count) = 0;
};

// A file on disk, its length known when it was opened and read from its
// start; each backend supplies the system's reads and moves.
class FileInput : public PictureInput {
 public:
  explicit FileInput(std::uint64_t size) : size_(size) {}

  std::uint64_t size() const final { return size_; }
  std::size_t read(std::span<unsigned char> out) final;
  std::uint64_t skip(std::uint64_t count) final;

 protected:
  // Reads what the system gives at once into `out`; 0 only at the end (or
  // where the file shrank meanwhile: the decoder judges what is left).
  virtual std::size_t readSome(std::span<unsigned char> out) = 0;
  // Moves the file's position `count` bytes on.
  virtual void moveOn(std::uint64_t count) = 0;

 private:
  std::uint64_t size_;
  std::uint64_t at_ = 0;
};

// Bytes in memory as a file: what the fuzzers and tests decode.
class MemoryInput : public PictureInput {
 public:
  explicit MemoryInput(std::span<const unsigned char> bytes) : bytes_(bytes) {}

  std::uint64_t size() const override { return bytes_.size(); }
  std::size_t read(std::span<unsigned char> out) override;
  std::uint64_t skip(std::uint64_t count) override;

 private:
  std::span<const unsigned char> bytes_;
  std::size_t at_ = 0;
};

// Buffered reading of an input, with its first bytes kept aside for the
// checks that come before decoding.
class PictureReader {
 public:
  // What the format and size checks see of a file; far more than any
  // format's headers take.
  static constexpr std::size_t kHeadBytes = std::size_t{64} * 1024;

  explicit PictureReader(PictureInput& input);

  // The first bytes of the file, up to kHeadBytes; whatever is read.
  std::span<const unsigned char> head() const { return head_; }
  // Whether head() is the whole file.
  bool headIsWholeFile() const { return head_.size() == input_.size(); }
  std::uint64_t fileSize() const { return input_.size(); }
  // Where the next byte comes from, counted from the file's start.
  std::uint64_t position() const { return consumed_ + at_; }

  // The next byte, or -1 at the end of the file.
  int byte() {
    if (at_ == end_ && !refill()) return -1;
    return buffer_[at_++];
  }
  // Up to `out.size()` bytes; fewer only at the end of the file.
  std::size_t read(std::span<unsigned char> out);
  // Passes over up to `count` bytes; returns how many.
  std::uint64_t skip(std::uint64_t count);
  // The bytes buffered and not yet read, at least one unless at the end;
  // `advance` then takes them.
  std::span<const unsigned char> buffered();
  void advance(std::size_t count) { at_ += count; }

 private:
  bool refill();

  PictureInput& input_;
  std::vector<unsigned char> head_;
  std::vector<unsigned char> buffer_;
  std::size_t at_ = 0;
  std::size_t end_ = 0;
  std::uint64_t consumed_ = 0;  // file bytes before buffer_[0]
};

}  // namespace rvz
