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

[[noreturn]] void cannotOpen() { throw DecodeFailure(std::strerror(errno)); }

// The entry `name` of the folder `folder` itself, never what a link there
// leads to: the refusal and the open are one call, so a link swapped in
// after the folder was listed is refused as well. The folder may be a link
// (the package makes `images` one).
UniqueFd openEntry(const std::string& folder, const std::string& name) {
  const UniqueFd folderFd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folderFd.valid()) cannotOpen();
  // Non-blocking so that a FIFO put in place of the file cannot hang the
  // screen; it is refused as not a regular file.
  UniqueFd fd(::openat(folderFd.get(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (fd.valid()) return fd;
  if (errno == ELOOP) throw DecodeFailure(kLinkRefusal);
  cannotOpen();
}

}  // namespace

std::unique_ptr<PictureInput> openPosixPictureFile(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  UniqueFd fd = slash == std::string::npos
                    ? openEntry(".", path)
                    : openEntry(slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) throw DecodeFailure("not a regular file");
  if (info.st_size > kMaxPictureFileBytes) throw DecodeFailure("file too large");
  return std::make_unique<PosixPictureFile>(std::move(fd), static_cast<std::uint64_t>(info.st_size));
}

}  // namespace rvz
