#include "platform/linux/linux_picture_loader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

#include "common/failures.h"
#include "pixels/bmp_reader.h"
#include "pixels/picture_format.h"
#include "platform/linux/linux_picture_decoders.h"
#include "platform/linux/unique_fd.h"

namespace rvz {
namespace {

std::vector<unsigned char> readWholeFile(const std::string& path) {
  // Non-blocking so that a FIFO put in place of the file cannot hang the
  // screen; it is refused as not a regular file.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) undecodablePicture(path, std::strerror(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) undecodablePicture(path, "not a regular file");
  if (info.st_size > kMaxPictureFileBytes) undecodablePicture(path, "file too large");
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    undecodablePicture(path, "not enough memory to read its " + std::to_string(info.st_size) + " bytes");
  }
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) undecodablePicture(path, std::strerror(errno));
    if (n == 0) break;  // the file shrank meanwhile; the decoder judges what is left
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

Image decodePicture(PictureBytes file, Size visible, int maxSide) {
  const PictureFormat format = checkedPictureFormat(file, maxSide);
  // Even within the side limit a picture can be more than the machine has;
  // that is one more picture that cannot be shown, not a reason to stop.
  try {
    switch (format) {
      case PictureFormat::Jpeg:
        return decodeJpeg(file, visible, maxSide);
      case PictureFormat::Png:
        return decodePng(file, visible, maxSide);
      case PictureFormat::Gif:
        return decodeGif(file, visible, maxSide);
      case PictureFormat::WebP:
        return decodeWebp(file, visible, maxSide);
      case PictureFormat::Bmp:
        break;
    }
    return readBmp(file, visible);
  } catch (const std::bad_alloc&) {
    const std::optional<PictureSize> declared = declaredPictureSize(file);
    throw DecodeFailure("not enough memory for " + std::to_string(declared->width) + " x " +
                        std::to_string(declared->height) + " pixels");
  }
}

Image LinuxPictureLoader::loadPicture(const std::string& path, Size visible) {
  const std::vector<unsigned char> file = readWholeFile(path);
  try {
    return decodePicture(file, visible, kMaxPictureSide);
  } catch (const DecodeFailure& failure) {
    undecodablePicture(path, failure.what());
  }
}

}  // namespace rvz
