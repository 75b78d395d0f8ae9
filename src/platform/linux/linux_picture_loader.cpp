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

[[noreturn]] void undecodable(const std::string& path, const std::string& reason) {
  throw DecodeFailure("Invalid picture: " + path + " (" + reason + ")");
}

std::vector<unsigned char> readWholeFile(const std::string& path) {
  // Non-blocking so that a FIFO put in place of the file cannot hang the
  // screen; it is refused as not a regular file.
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) undecodable(path, std::strerror(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) undecodable(path, "not a regular file");
  if (info.st_size > kMaxPictureFileBytes) undecodable(path, "file too large");
  std::vector<unsigned char> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) undecodable(path, std::strerror(errno));
    if (n == 0) break;  // the file shrank meanwhile; the decoder judges what is left
    got += static_cast<std::size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

}  // namespace

void checkPictureSide(std::int64_t width, std::int64_t height, int maxSide) {
  if (width <= 0 || height <= 0) throw DecodeFailure("no pixels");
  if (width > maxSide || height > maxSide) {
    throw DecodeFailure(std::to_string(width) + " x " + std::to_string(height) +
                        " pixels is over the limit of " + std::to_string(maxSide) + " on a side");
  }
}

Size keptPart(std::int64_t width, std::int64_t height, Size visible) {
  return {static_cast<int>(std::clamp<std::int64_t>(width, 0, std::max(visible.width, 0))),
          static_cast<int>(std::clamp<std::int64_t>(height, 0, std::max(visible.height, 0)))};
}

Image decodePicture(PictureBytes file, Size visible, int maxSide) {
  const std::optional<PictureFormat> format = detectPictureFormat(file);
  if (!format) throw DecodeFailure("not a picture format that can be shown");
  const std::optional<PictureSize> declared = declaredPictureSize(file);
  if (!declared) throw DecodeFailure("size cannot be read before decoding");
  checkPictureSide(declared->width, declared->height, maxSide);
  // Even within the side limit a picture can be more than the machine has;
  // that is one more picture that cannot be shown, not a reason to stop.
  try {
    switch (*format) {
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
    throw DecodeFailure("not enough memory for " + std::to_string(declared->width) + " x " +
                        std::to_string(declared->height) + " pixels");
  }
}

Image LinuxPictureLoader::loadPicture(const std::string& path, Size visible) {
  const std::vector<unsigned char> file = readWholeFile(path);
  try {
    return decodePicture(file, visible, kMaxPictureSide);
  } catch (const DecodeFailure& failure) {
    undecodable(path, failure.what());
  }
}

}  // namespace rvz
