// ruvuzavizer-message-box CAPTION TEXT: the program's modal message box (the
// stop icon, the text, one OK button), shown in a process of its own so that
// the program's event loop goes on serving repaints and stop requests while
// the box is up. Drawn with the splash's fonts, so it needs no X core fonts.
// Ends with 0 once the box is dismissed (OK, Enter, Space, Escape or the
// window's close), 1 when it cannot be shown, 2 on a wrong command line.
#include <SDL.h>
#include <X11/Xlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "platform/linux/ttf_message_box_face.h"

namespace {

// The box's window, destroyed with its owner.
class BoxWindow {
 public:
  BoxWindow(const char* caption, const rvz::Image& face)
      : window_(SDL_CreateWindow(caption, SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                                 SDL_WINDOWPOS_CENTERED_DISPLAY(0), face.width(), face.height(),
                                 SDL_WINDOW_SHOWN)),
        face_(face) {}
  ~BoxWindow() {
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }
  BoxWindow(const BoxWindow&) = delete;
  BoxWindow& operator=(const BoxWindow&) = delete;

  bool valid() const { return window_ != nullptr; }
  void raise() { SDL_RaiseWindow(window_); }

  // Puts the face on screen; false when SDL cannot.
  bool paint() {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return false;
    const int width = std::min(face_.width(), surface->w);
    const int height = std::min(face_.height(), surface->h);
    if (width > 0 && height > 0 &&
        SDL_ConvertPixels(width, height, SDL_PIXELFORMAT_RGB888, face_.row(0),
                          face_.width() * static_cast<int>(sizeof(rvz::Pixel)), surface->format->format,
                          surface->pixels, surface->pitch) != 0) {
      return false;
    }
    return SDL_UpdateWindowSurface(window_) == 0;
  }

 private:
  SDL_Window* window_;
  const rvz::Image& face_;
};

// NOTE: SDL also sends wake-up events to the box's window over a second X
// connection that nothing reads until SDL_Quit closes it; an event that
// came after the window went is reported there as BadWindow, and Xlib's
// default handler would end the box with 1 after it was dismissed. SDL
// puts back the handler it found, so this one is set before SDL starts. A
// box that really cannot be shown fails through SDL's own calls instead.
int ignoreXError(Display* /*display*/, XErrorEvent* /*error*/) { return 0; }

bool inside(const rvz::Rect& area, int x, int y) {
  return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}

bool dismissingKey(SDL_Keycode key) {
  return key == SDLK_RETURN || key == SDLK_KP_ENTER || key == SDLK_SPACE || key == SDLK_ESCAPE;
}

// Shows the box until it is dismissed; false when it cannot be shown.
bool showUntilDismissed(const char* caption, const char* text) {
  rvz::TtfTextRenderer renderer;
  const rvz::MessageBoxFace face = rvz::drawMessageBoxFace(text, renderer);
  BoxWindow window(caption, face.pixels);
  if (!window.valid()) return false;
  window.raise();
  if (!window.paint()) return false;
  bool pressed = false;
  // Dismissed as the key comes up, once the one who pressed it is done
  // with it.
  SDL_Keycode keyDown = SDLK_UNKNOWN;
  SDL_Event event;
  while (SDL_WaitEvent(&event) != 0) {
    switch (event.type) {
      case SDL_QUIT:
        return true;
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) return true;
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED && !window.paint()) return false;
        break;
      case SDL_KEYDOWN:
        keyDown = dismissingKey(event.key.keysym.sym) ? event.key.keysym.sym : SDLK_UNKNOWN;
        break;
      case SDL_KEYUP:
        if (keyDown != SDLK_UNKNOWN && event.key.keysym.sym == keyDown) return true;
        break;
      case SDL_MOUSEBUTTONDOWN:
        pressed =
            event.button.button == SDL_BUTTON_LEFT && inside(face.okButton, event.button.x, event.button.y);
        break;
      case SDL_MOUSEBUTTONUP:
        if (pressed && event.button.button == SDL_BUTTON_LEFT &&
            inside(face.okButton, event.button.x, event.button.y)) {
          return true;
        }
        pressed = false;
        break;
      default:
        break;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: ruvuzavizer-message-box CAPTION TEXT\n", stderr);
    return 2;
  }
  // A box whose program has gone has nobody to report to.
  const pid_t parent = getppid();
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) return 0;

  // The program's own display driver, whatever the environment says.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
  SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
  // NOTE: SDL drops a click that comes within moments of the box getting
  // the focus; a click on OK always counts.
  SDL_SetHintWithPriority(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1", SDL_HINT_OVERRIDE);
  XSetErrorHandler(ignoreXError);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "ruvuzavizer-message-box: cannot open the X display: %s\n", SDL_GetError());
    return 1;
  }
  const bool shown = showUntilDismissed(argv[1], argv[2]);
  if (!shown) std::fprintf(stderr, "ruvuzavizer-message-box: cannot show the box: %s\n", SDL_GetError());
  SDL_Quit();
  return shown ? 0 : 1;
}
