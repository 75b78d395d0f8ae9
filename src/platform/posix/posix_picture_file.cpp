#include "platform/posix/posix_picture_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "common/failures.h"
#include "pixels/picture_format.h"
#include "platform/posix/unique_fd.h"

namespace rvz {
namespace {

class PosixPictureFile : public FileInput {
 public:
  PosixPictureFile(UniqueFd fd, std::uint64_t size) : FileInput(size), fd_(std::move(fd)) {}

 private:
  std::size_t readSome(std::span<unsigned char> out) override {
    for (;;) {
      const ssize_t n = ::read(fd_.get(), out.data(), out.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) throw DecodeFailure(std::strerror(errno));
    }
  }

  void moveOn(std::uint64_t count) override {
    if (::lseek(fd_.get(), static_cast<off_t>(count), SEEK_CUR) < 0)
      throw DecodeFailure(std::strerror(errno));
  }

  UniqueFd fd_;
};

}  // namespace

std::unique_ptr<PictureInput> openPosixPictureFile(const std::string& path) {
  // Non-blocking so that a FIFO put in place of the file cannot hang the
  // screen; it is refused as not a regular file.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) throw DecodeFailure(std::strerror(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) throw DecodeFailure("not a regular file");
  if (info.st_size > kMaxPictureFileBytes) throw DecodeFailure("file too large");
  return std::make_unique<PosixPictureFile>(std::move(fd), static_cast<std::uint64_t>(info.st_size));
}

}  // namespace rvz
