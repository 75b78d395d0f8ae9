#include "platform/linux/posix_picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/failures.h"
#include "pixels/picture_format.h"
#include "platform/linux/unique_fd.h"

namespace rvz {
namespace {

class PosixPictureFile : public PictureInput {
 public:
  PosixPictureFile(UniqueFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}

  std::uint64_t size() const override { return size_; }

  std::size_t read(std::span<unsigned char> out) override {
    std::size_t got = 0;
    while (got < out.size()) {
      const ssize_t n = ::read(fd_.get(), out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw DecodeFailure(std::strerror(errno));
      if (n == 0) break;  // the end, or the file shrank meanwhile; the decoder judges
      got += static_cast<std::size_t>(n);
    }
    return got;
  }

  std::uint64_t skip(std::uint64_t count) override {
    const off_t at = ::lseek(fd_.get(), 0, SEEK_CUR);
    if (at < 0) throw DecodeFailure(std::strerror(errno));
    const std::uint64_t passed = std::min(count, size_ - std::min(size_, static_cast<std::uint64_t>(at)));
    if (::lseek(fd_.get(), static_cast<off_t>(passed), SEEK_CUR) < 0)
      throw DecodeFailure(std::strerror(errno));
    return passed;
  }

 private:
  UniqueFd fd_;
  std::uint64_t size_;
};

}  // namespace

std::unique_ptr<PictureInput> openPosixPictureFile(const std::string& path) {
  // Non-blocking so that a FIFO put in place of the file cannot hang the
  // screen; it is refused as not a regular file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) throw DecodeFailure(std::strerror(errno));
  struct stat info {};
  // Asked of the open descriptor, not the path, so a path replaced meanwhile cannot change which
  // file was checked.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) throw DecodeFailure("not a regular file");
  if (info.st_size > kMaxPictureFileBytes) throw DecodeFailure("file too large");
  return std::make_unique<PosixPictureFile>(std::move(fd), static_cast<std::uint64_t>(info.st_size));
}

}  // namespace rvz
