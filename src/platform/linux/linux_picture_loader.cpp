#include "platform/linux/linux_picture_loader.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <turbojpeg.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/failures.h"
#include "pixels/picture_format.h"
#include "platform/linux/unique_fd.h"

namespace rvz {
namespace {

// Far above any real advertisement; only keeps a stray file from filling
// the memory before the size check can see it.
constexpr off_t kMaxFileBytes = off_t{256} * 1024 * 1024;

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
  if (info.st_size > kMaxFileBytes) undecodable(path, "file too large");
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

void checkSide(const std::string& path, std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) undecodable(path, "no pixels");
  if (width > kMaxPictureSide || height > kMaxPictureSide) {
    undecodable(path, std::to_string(width) + " x " + std::to_string(height) +
                          " pixels is over the limit of " + std::to_string(kMaxPictureSide) + " on a side");
  }
}

// Even within the side limit a picture can be more than the machine has;
// that is one more picture that cannot be shown, not a reason to stop.
Image newPicture(const std::string& path, int width, int height) {
  try {
    return Image(width, height, kBlack);
  } catch (const std::bad_alloc&) {
    undecodable(
        path, "not enough memory for " + std::to_string(width) + " x " + std::to_string(height) + " pixels");
  }
}

// Decoders write 0xFF into the unused top byte; pictures keep it 0 so that
// equal colours are equal pixels.
void clearPadding(Image& picture) {
  for (int y = 0; y < picture.height(); ++y) {
    Pixel* row = picture.row(y);
    for (int x = 0; x < picture.width(); ++x) row[x] &= 0x00FFFFFFu;
  }
}

struct TjDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// TurboJPEG decodes straight into the pixel layout and, unlike SDL2_image,
// reports a truncated or corrupt file instead of filling it with grey.
Image decodeJpeg(const std::string& path, const std::vector<unsigned char>& file) {
  const std::unique_ptr<void, TjDestroy> tj(tjInitDecompress());
  if (!tj) undecodable(path, tjGetErrorStr2(nullptr));
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colorspace = 0;
  if (tjDecompressHeader3(tj.get(), file.data(), file.size(), &width, &height, &subsampling, &colorspace) !=
      0) {
    undecodable(path, tjGetErrorStr2(tj.get()));
  }
  checkSide(path, width, height);
  Image picture = newPicture(path, width, height);
  // Every warning (a premature end, corrupt data) counts as a failure.
  if (tjDecompress2(tj.get(), file.data(), file.size(), reinterpret_cast<unsigned char*>(picture.row(0)),
                    width, width * static_cast<int>(sizeof(Pixel)), height, TJPF_BGRX,
                    TJFLAG_STOPONWARNING) != 0) {
    undecodable(path, tjGetErrorStr2(tj.get()));
  }
  clearPadding(picture);
  return picture;
}

struct RwClose {
  void operator()(SDL_RWops* rw) const { SDL_RWclose(rw); }
};
struct FreeSurface {
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};
using SurfacePtr = std::unique_ptr<SDL_Surface, FreeSurface>;

// Every other format SDL2_image knows whose size its header tells. A
// transparent picture is composited over black, the colour of an empty
// screen, rather than showing whatever colour its invisible pixels carry.
Image decodeOther(const std::string& path, const std::vector<unsigned char>& file) {
  const std::optional<PictureSize> size = declaredPictureSize(file);
  if (!size) undecodable(path, "not a picture format that can be checked before decoding");
  checkSide(path, size->width, size->height);

  const std::unique_ptr<SDL_RWops, RwClose> rw(
      SDL_RWFromConstMem(file.data(), static_cast<int>(file.size())));
  if (!rw) undecodable(path, SDL_GetError());
  const SurfacePtr decoded(IMG_Load_RW(rw.get(), 0));
  if (!decoded) undecodable(path, IMG_GetError());
  checkSide(path, decoded->w, decoded->h);

  Image picture = newPicture(path, decoded->w, decoded->h);
  const SurfacePtr target(SDL_CreateRGBSurfaceWithFormatFrom(
      picture.row(0), picture.width(), picture.height(), 32,
      picture.width() * static_cast<int>(sizeof(Pixel)), SDL_PIXELFORMAT_XRGB8888));
  if (!target || SDL_BlitSurface(decoded.get(), nullptr, target.get(), nullptr) != 0) {
    undecodable(path, SDL_GetError());
  }
  clearPadding(picture);
  return picture;
}

}  // namespace

Image LinuxPictureLoader::loadPicture(const std::string& path, Size visible) {
  const std::vector<unsigned char> file = readWholeFile(path);
  Image picture = looksLikeJpeg(file) ? decodeJpeg(path, file) : decodeOther(path, file);
  return topLeftPart(std::move(picture), visible.width, visible.height);
}

}  // namespace rvz
