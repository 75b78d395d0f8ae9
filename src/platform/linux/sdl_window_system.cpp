#include "platform/linux/sdl_window_system.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/cursorfont.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <utility>

#include "common/failures.h"
#include "platform/linux/posix_child_process.h"
#include "platform/linux/program_file.h"
#include "platform/linux/x11_back_image.h"

namespace rvz {
namespace {

// X11 keeps window positions in 16 bits; a farther slot would wrap round
// onto a visible place.
int toXCoordinate(int value) { return std::clamp(value, -32768, 32767); }

std::string sdlError(const std::string& what) { return what + ": " + SDL_GetError(); }

// One X cursor, freed with its owner.
class XCursor {
 public:
  XCursor(Display* display, Cursor cursor) : display_(display), cursor_(cursor) {}
  XCursor(const XCursor&) = delete;
  XCursor& operator=(const XCursor&) = delete;
  ~XCursor() { XFreeCursor(display_, cursor_); }
  Cursor get() const { return cursor_; }

 private:
  Display* display_;
  Cursor cursor_;
};

// Every pixel transparent (an all-zero mask), hot spot at (10, 9).
std::unique_ptr<XCursor> invisibleCursor(Display* display, ::Window window) {
  constexpr int kSide = 32;
  const char bits[kSide * kSide / 8] = {};
  const Pixmap pixmap = XCreateBitmapFromData(display, window, bits, kSide, kSide);
  XColor black{};
  const Cursor cursor = XCreatePixmapCursor(display, pixmap, pixmap, &black, &black, 10, 9);
  XFreePixmap(display, pixmap);
  return std::make_unique<XCursor>(display, cursor);
}

// _NET_WM_ICON: for each picture its width, its height and its pixels as
// opaque ARGB, each in a long, as 32-bit properties are handed to Xlib.
void setIcons(Display* display, ::Window window, const std::vector<Image>& icons) {
  std::vector<unsigned long> data;
  for (const Image& icon : icons) {
    data.push_back(static_cast<unsigned long>(icon.width()));
    data.push_back(static_cast<unsigned long>(icon.height()));
    for (int y = 0; y < icon.height(); ++y) {
      for (int x = 0; x < icon.width(); ++x) data.push_back(0xFF000000UL | icon.at(x, y));
    }
  }
  const Atom property = XInternAtom(display, "_NET_WM_ICON", False);
  XChangeProperty(display, window, property, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(data.data()),  // NOLINT: Xlib's format-32 type
                  static_cast<int>(data.size()));
}

// Xlib reports errors to one handler for the whole process, with no room
// for a context of ours: this is the window system it reports to.
SdlWindowSystem* xErrorsGoTo = nullptr;
XErrorHandler previousXErrorHandler = nullptr;

// A window destroyed from outside leaves every later request on it failing
// with BadWindow or BadDrawable, for which Xlib's default handler ends the
// process at once; the program ends as one closed from outside instead.
int onXError(Display* display, XErrorEvent* error) {
  const bool onAGoneWindow = error->error_code == BadWindow || error->error_code == BadDrawable;
  if (onAGoneWindow && xErrorsGoTo != nullptr && xErrorsGoTo->windowGone(error->resourceid)) return 0;
  return previousXErrorHandler != nullptr ? previousXErrorHandler(display, error) : 0;
}

}  // namespace

std::string messageBoxProgramBesideThisOne() {
  return (runningProgramFile().parent_path() / "ruvuzavizer-message-box").string();
}

// SDL's video subsystem for as long as the window system lives.
struct SdlWindowSystem::SdlSession {
  SdlSession() {
    // Overriding: the program takes no settings from the environment.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    // The event loop owns the termination signals.
    SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
      const char* display = std::getenv("DISPLAY");
      const std::string which = display != nullptr && display[0] != '\0'
                                    ? std::string("cannot open the X display \"") + display + "\""
                                    : std::string("cannot open the X display (DISPLAY is not set)");
      throw DisplayUnavailable(sdlError(which));
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::string(driver) != "x11") {
      SDL_Quit();
      throw DisplayUnavailable("no X11 display available");
    }
    // SDL keeps the screen saver suspended while its video runs, which an
    // unattended screen needs.
  }
  ~SdlSession() { SDL_Quit(); }
  SdlSession(const SdlSession&) = delete;
  SdlSession& operator=(const SdlSession&) = delete;
};

class SdlWindow : public Window {
 public:
  SdlWindow(SdlWindowSystem& system, const WindowSpec& spec) : system_(system), background_(spec.background) {
    window_ =
        SDL_CreateWindow(spec.title.c_str(), toXCoordinate(spec.place.x), toXCoordinate(spec.place.y),
                         spec.place.width, spec.place.height, SDL_WINDOW_BORDERLESS | SDL_WINDOW_HIDDEN);
    if (window_ == nullptr)
      throw PlatformFailure(sdlError("cannot create the window \"" + spec.title + "\""));
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
      SDL_DestroyWindow(window_);
      throw PlatformFailure(sdlError("cannot reach the X window of \"" + spec.title + "\""));
    }
    display_ = info.info.x11.display;
    xWindow_ = info.info.x11.window;
    system_.created_.push_back(xWindow_);
    if (!spec.icons.empty()) setIcons(display_, xWindow_, spec.icons);
    try {
      backImage_ = std::make_unique<X11BackImage>(display_, xWindow_,
                                                  Size{spec.place.width, spec.place.height}, background_);
    } catch (...) {
      SDL_DestroyWindow(window_);
      throw;
    }
  }

  ~SdlWindow() override {
    system_.forget(this);
    cursor_.reset();
    backImage_.reset();
    SDL_DestroyWindow(window_);
    // Destroying a window that was destroyed from outside fails: the errors
    // come back now, while the window system's handler takes them.
    XSync(display_, False);
  }
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  Display* display() const { return display_; }
  unsigned id() const { return SDL_GetWindowID(window_); }
  ::Window xWindow() const { return xWindow_; }

  // Maps the window and returns once it is mapped and painted, with a back
  // image of the size the window really got.
  void show() {
    SDL_ShowWindow(window_);
    const Size size = clientSize();
    if (size != backImage_->size())
      backImage_ = std::make_unique<X11BackImage>(display_, xWindow_, size, background_);
    present();
  }

  Size clientSize() override {
    // Asked of the server: SDL's own idea of the size follows only once it
    // has read the window manager's change.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(display_, xWindow_, &attributes) == 0) {
      throw PlatformFailure("cannot read the window's size");
    }
    return {attributes.width, attributes.height};
  }

  std::unique_ptr<WindowPicture> upload(const Image& pixels) override { return backImage_->upload(pixels); }

  void bitBlt(int x, int y, int w, int h, const WindowPicture& picture) override {
    backImage_->bitBlt(x, y, w, h, picture);
  }

  void present() override { backImage_->present(); }

  // Repaints from the back image after the window was exposed.
  void repaint() { backImage_->repaint(); }

  void focus() override {
    SDL_SetWindowInputFocus(window_);
    XFlush(display_);
  }

  void raise() override {
    // SDL restacks the window itself and also asks a window manager, if one
    // runs, to activate it.
    SDL_RaiseWindow(window_);
    XFlush(display_);
  }

  void setPointer(Pointer pointer) override {
    switch (pointer) {
      case Pointer::Default:
        cursor_.reset();
        break;
      case Pointer::Busy:
        cursor_ = std::make_unique<XCursor>(display_, XCreateFontCursor(display_, XC_watch));
        break;
      case Pointer::Invisible:
        cursor_ = invisibleCursor(display_, xWindow_);
        break;
    }
    applyPointer();
    XFlush(display_);
  }

  // NOTE: SDL sets its one process-wide cursor on every window whenever the
  // mouse focus moves, so ours is put back after each batch of events.
  void applyPointer() {
    if (cursor_) {
      XDefineCursor(display_, xWindow_, cursor_->get());
    } else {
      XUndefineCursor(display_, xWindow_);
    }
  }

 private:
  SdlWindowSystem& system_;
  Pixel background_;
  SDL_Window* window_ = nullptr;
  Display* display_ = nullptr;
  ::Window xWindow_ = 0;
  std::unique_ptr<X11BackImage> backImage_;
  std::unique_ptr<XCursor> cursor_;
};

SdlWindowSystem::SdlWindowSystem(PosixEventLoop& loop, std::string applicationTitle,
                                 std::string messageBoxProgram)
    : loop_(loop),
      applicationTitle_(std::move(applicationTitle)),
      messageBoxProgram_(std::move(messageBoxProgram)),
      session_(std::make_unique<SdlSession>()) {
  previousXErrorHandler = XSetErrorHandler(onXError);
  xErrorsGoTo = this;
  // Every X event also comes as a window-manager event, so that a window
  // destroyed from outside is seen even while nothing is drawn.
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

SdlWindowSystem::~SdlWindowSystem() {
  xErrorsGoTo = nullptr;
  XSetErrorHandler(previousXErrorHandler);
}

Size SdlWindowSystem::primaryScreenSize() {
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(0, &bounds) != 0) throw PlatformFailure(sdlError("cannot read the screen size"));
  return {bounds.w, bounds.h};
}

Pixel SdlWindowSystem::systemColour(SystemColour colour) {
  // X11 has no colour scheme of its own: these are the standard scheme's.
  switch (colour) {
    case SystemColour::ButtonText:
    case SystemColour::WindowText:
      return kBlack;
    case SystemColour::ActiveCaptionText:
      return kWhite;
  }
  return kBlack;
}

std::unique_ptr<Window> SdlWindowSystem::showWindow(const WindowSpec& spec) {
  auto window = std::make_unique<SdlWindow>(*this, spec);
  open_.push_back(window.get());
  if (!connection_.watching()) {
    // The X connection is reachable only through a window.
    connection_ = loop_.watchConnection(
        ConnectionNumber(window->display()), [this] { dispatch(); }, [] { return closeWaiting(); });
  }
  window->show();
  return window;
}

void SdlWindowSystem::messageBox(std::string_view text, std::optional<Milliseconds> closeAfter) {
  // Nobody waits for a box once the program has been told to stop.
  if (loop_.stopRequested()) return;
  std::optional<Instant> deadline;
  if (closeAfter) deadline = loop_.now() + *closeAfter;
  PosixChildProcess box({messageBoxProgram_, applicationTitle_, std::string(text)});
  {
    // Waking the wait is all the watch is for; the wait looks for itself.
    const DescriptorWatch boxEnd = loop_.watch(box.exitDescriptor(), {.readable = true}, [](Readiness) {});
    // The program has stopped behind its box: repaints and stop requests
    // are served, ticks are not.
    loop_.waitWithoutTicks([&] { return box.ended() || loop_.stopRequested(); }, deadline);
  }
  // A stop, or the box's time running out, closes the box as its process
  // goes.
  if (!box.ended()) return;
  if (box.exitCode() != 0) {
    throw PlatformFailure("cannot show a message box (" + messageBoxProgram_ + " ended with " +
                          std::to_string(box.exitCode().value_or(-1)) + ")");
  }
}

void SdlWindowSystem::activate() {
  if (!open_.empty()) open_.back()->raise();
}

bool SdlWindowSystem::closeWaiting() {
  // Read into SDL's queue and looked at there: the other events wait for the
  // next dispatch.
  SDL_PumpEvents();
  SDL_Event close;
  if (SDL_PeepEvents(&close, 1, SDL_PEEKEVENT, SDL_QUIT, SDL_QUIT) > 0) return true;
  std::array<SDL_Event, 64> windowEvents;
  const int count = SDL_PeepEvents(windowEvents.data(), static_cast<int>(windowEvents.size()), SDL_PEEKEVENT,
                                   SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  return std::any_of(windowEvents.begin(), windowEvents.begin() + std::max(count, 0),
                     [](const SDL_Event& event) { return event.window.event == SDL_WINDOWEVENT_CLOSE; });
}

SdlWindow* SdlWindowSystem::byId(unsigned id) const {
  const auto found = std::find_if(open_.begin(), open_.end(), [id](SdlWindow* w) { return w->id() == id; });
  return found != open_.end() ? *found : nullptr;
}

void SdlWindowSystem::forget(SdlWindow* window) { std::erase(open_, window); }

bool SdlWindowSystem::windowGone(unsigned long xWindow) {
  if (std::find(created_.begin(), created_.end(), xWindow) == created_.end()) return false;
  const bool open =
      std::any_of(open_.begin(), open_.end(), [xWindow](SdlWindow* w) { return w->xWindow() == xWindow; });
  if (open) loop_.requestQuit();
  return true;
}

void SdlWindowSystem::dispatch() {
  bool any = false;
  SDL_Event event;
  while (SDL_PollEvent(&event) != 0) {
    any = true;
    if (event.type == SDL_QUIT) {
      loop_.requestQuit();
    } else if (event.type == SDL_SYSWMEVENT) {
      const XEvent& xEvent = event.syswm.msg->msg.x11.event;
      if (xEvent.type == DestroyNotify) windowGone(xEvent.xdestroywindow.window);
    } else if (event.type == SDL_WINDOWEVENT) {
      SdlWindow* window = byId(event.window.windowID);
      switch (event.window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
          if (window != nullptr) window->repaint();
          break;
        case SDL_WINDOWEVENT_CLOSE:
          loop_.requestQuit();
          break;
        default:
          break;
      }
    }
  }
  if (any) {
    for (SdlWindow* window : open_) window->applyPointer();
  }
  if (!open_.empty()) XFlush(open_.front()->display());
}

}  // namespace rvz
