#include "platform/x11/x11_back_image.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

#include "common/failures.h"
#include "platform/x11/x11_pixel_layout.h"

namespace rvz {
namespace {

// A band of rows crosses at a time, so that a 4K picture needs no second
// full-size copy of itself in this process.
constexpr int kBandBytes = 4 << 20;

// Xlib reports a server's refusal to a process-wide handler, which has no
// context of its own; this one notes it while a request that may be refused
// is made.
bool serverRefused = false;
int noteRefusal(Display* /*display*/, XErrorEvent* /*error*/) {
  serverRefused = true;
  return 0;
}

// One band of rows on its way into a pixmap: an image in a shared-memory
// segment the server reads from, or in memory of ours that Xlib sends.
class Band {
 public:
  // Null when the server takes no shared memory from us.
  static std::unique_ptr<Band> shared(Display* display, Visual* visual, int depth, int width, int rows) {
    auto band = std::unique_ptr<Band>(new Band(display));
    XImage* image =
        XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &band->segment_,
                        static_cast<unsigned>(width), static_cast<unsigned>(rows));
    if (image == nullptr) return nullptr;
    band->image_ = image;
    const auto bytes =
        static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(image->height);
    band->segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (band->segment_.shmid < 0) return nullptr;
    void* address = shmat(band->segment_.shmid, nullptr, 0);
    // The segment goes once both sides have let go of it, also if we die.
    shmctl(band->segment_.shmid, IPC_RMID, nullptr);
    if (address == reinterpret_cast<void*>(-1)) return nullptr;  // NOLINT: shmat's failure value
    band->segment_.shmaddr = image->data = static_cast<char*>(address);
    band->segment_.readOnly = True;

    serverRefused = false;
    const auto previous = XSetErrorHandler(noteRefusal);
    const bool attached = XShmAttach(display, &band->segment_) != 0;
    XSync(display, False);
    XSetErrorHandler(previous);
    if (!attached || serverRefused) return nullptr;
    band->attached_ = true;
    return band;
  }

  static std::unique_ptr<Band> plain(Display* display, Visual* visual, int depth, int width, int rows) {
    auto band = std::unique_ptr<Band>(new Band(display));
    band->image_ = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                static_cast<unsigned>(width), static_cast<unsigned>(rows), 32, 0);
    if (band->image_ == nullptr) throw PlatformFailure("cannot make an image for the X display");
    band->memory_.resize(static_cast<std::size_t>(band->image_->bytes_per_line) *
                         static_cast<std::size_t>(band->image_->height));
    band->image_->data = band->memory_.data();
    return band;
  }

  ~Band() {
    if (attached_) XShmDetach(display_, &segment_);
    if (segment_.shmaddr != nullptr) shmdt(segment_.shmaddr);
    if (image_ != nullptr) {
      // The pixel memory is the segment's or ours, not Xlib's to free.
      image_->data = nullptr;
      XDestroyImage(image_);
    }
  }
  Band(const Band&) = delete;
  Band& operator=(const Band&) = delete;

  // Rows [top, top + rows) of `pixels` into the band's first rows.
  void fill(const Image& pixels, int top, int rows, const PixelLayout& layout) {
    if (PixelLayout::sameAsOurs(*image_)) {
      const auto bytes = static_cast<std::size_t>(pixels.width()) * sizeof(Pixel);
      for (int row = 0; row < rows; ++row) {
        std::memcpy(image_->data + static_cast<std::ptrdiff_t>(row) * image_->bytes_per_line,
                    pixels.row(top + row), bytes);
      }
      return;
    }
    for (int row = 0; row < rows; ++row) {
      const Pixel* from = pixels.row(top + row);
      for (int x = 0; x < pixels.width(); ++x) XPutPixel(image_, x, row, layout(from[x]));
    }
  }

  // The band's first rows into `target` at row `y`.
  void put(Pixmap target, GC gc, int y, int rows) {
    const auto width = static_cast<unsigned>(image_->width);
    if (attached_) {
      XShmPutImage(display_, target, gc, image_, 0, 0, 0, y, width, static_cast<unsigned>(rows), False);
      // The segment is filled again only once the server has read it.
      XSync(display_, False);
    } else {
      // Xlib has sent the pixels when this returns.
      XPutImage(display_, target, gc, image_, 0, 0, 0, y, width, static_cast<unsigned>(rows));
    }
  }

 private:
  explicit Band(Display* display) : display_(display) {}

  Display* display_;
  XImage* image_ = nullptr;
  XShmSegmentInfo segment_{};
  bool attached_ = false;
  std::vector<char> memory_;
};

// A picture in the server; an empty one has no pixmap. A back image may
// still refer to its pixmap after the picture has gone.
struct X11Picture : WindowPicture {
  X11Picture(std::shared_ptr<const X11Pixmap> p, Size s) : pixmap(std::move(p)), size(s) {}
  std::shared_ptr<const X11Pixmap> pixmap;
  Size size;
};

}  // namespace

X11BackImage::X11BackImage(Display* display, ::Window window, Size size, Pixel fill)
    : display_(display), window_(window), size_(size), copies_(size, {0, size.height}) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display_, window_, &attributes) == 0) {
    throw PlatformFailure("cannot read the window's visual");
  }
  visual_ = attributes.visual;
  depth_ = attributes.depth;
  // NOTE: pixmaps and the GC are made on the root, whose screen and depth
  // they share with the window: made on a window destroyed from outside
  // they would fail, and so would every later request on them, with errors
  // that name them rather than the window that is gone.
  root_ = attributes.root;
  // A direct-colour visual's default colour map holds straight ramps, so
  // both classes take our channels as they are.
  if (visual_->c_class != TrueColor && visual_->c_class != DirectColor) {
    throw PlatformFailure("the X display has no true-colour visual");
  }
  sharedMemory_ = XShmQueryExtension(display_) != 0;
  XGCValues values{};
  // Copies from pixmaps never come back as expose events.
  values.graphics_exposures = False;
  gc_ = X11Gc(display_, XCreateGC(display_, root_, GCGraphicsExposures, &values));
  if (size_.width > 0 && size_.height > 0) {
    back_ = X11Pixmap(display_,
                      XCreatePixmap(display_, root_, static_cast<unsigned>(size_.width),
                                    static_cast<unsigned>(size_.height), static_cast<unsigned>(depth_)));
    XSetForeground(display_, gc_.get(), PixelLayout(*visual_)(fill));
    XFillRectangle(display_, back_.get(), gc_.get(), 0, 0, static_cast<unsigned>(size_.width),
                   static_cast<unsigned>(size_.height));
  }
}

std::unique_ptr<WindowPicture> X11BackImage::upload(const Image& pixels) {
  if (pixels.empty()) return std::make_unique<X11Picture>(nullptr, Size{});
  auto pixmap = std::make_shared<const X11Pixmap>(
      display_, XCreatePixmap(display_, root_, static_cast<unsigned>(pixels.width()),
                              static_cast<unsigned>(pixels.height()), static_cast<unsigned>(depth_)));
  putPixels(pixels, pixmap->get());
  return std::make_unique<X11Picture>(std::move(pixmap), pixels.size());
}

void X11BackImage::putPixels(const Image& pixels, Pixmap target) {
  const int rowBytes = pixels.width() * static_cast<int>(sizeof(Pixel));
  const int bandRows = std::clamp(kBandBytes / rowBytes, 1, pixels.height());
  std::unique_ptr<Band> band;
  if (sharedMemory_) {
    band = Band::shared(display_, visual_, depth_, pixels.width(), bandRows);
    sharedMemory_ = band != nullptr;
  }
  if (!band) band = Band::plain(display_, visual_, depth_, pixels.width(), bandRows);
  const PixelLayout layout(*visual_);
  for (int top = 0; top < pixels.height(); top += bandRows) {
    const int rows = std::min(bandRows, pixels.height() - top);
    band->fill(pixels, top, rows, layout);
    band->put(target, gc_.get(), top, rows);
  }
}

void X11BackImage::bitBlt(int x, int y, int w, int h, const WindowPicture& picture) {
  const auto& source = static_cast<const X11Picture&>(picture);
  copies_.copy(x, y, w, h, source.pixmap, source.size, [&](const X11Pixmap& from, const ClippedCopy& copy) {
    XCopyArea(display_, from.get(), back_.get(), gc_.get(), copy.sourceX, copy.sourceY,
              static_cast<unsigned>(copy.width), static_cast<unsigned>(copy.height), copy.x, copy.y);
  });
}

void X11BackImage::show(const ShownParts& parts) {
  if (!back_) return;
  // Each pixel once, from where it is: no part of the window shows an older
  // frame for a moment.
  for (const Rect& part : parts.fromBack) {
    XCopyArea(display_, back_.get(), window_, gc_.get(), part.x, part.y, static_cast<unsigned>(part.width),
              static_cast<unsigned>(part.height), part.x, part.y);
  }
  if (const auto& copy = parts.fromCopy) {
    XCopyArea(display_, copies_.keptSource().get(), window_, gc_.get(), copy->sourceX, copy->sourceY,
              static_cast<unsigned>(copy->width), static_cast<unsigned>(copy->height), copy->x, copy->y);
  }
}

void X11BackImage::present() {
  show(copies_.takeChanged());
  // The server has drawn what came before its answer.
  XSync(display_, False);
}

void X11BackImage::repaint() {
  show(copies_.all());
  XFlush(display_);
}

}  // namespace rvz
