// ruvuzavizer-message-box CAPTION TEXT: the program's modal message box (the
// stop icon, one OK button), shown in a process of its own so that the
// program's event loop goes on serving repaints and stop requests while the
// box is up. Ends with 0 once the box is dismissed, 1 when it cannot be
// shown, 2 on a wrong command line.
#include <SDL.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

// SDL shows the box from a process it forks; a stop takes both.
void endGroup(int) { kill(0, SIGKILL); }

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
  std::signal(SIGTERM, endGroup);

  // The program's own display driver, whatever the environment says.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
  SDL_SetHintWithPriority(SDL_HINT_NO_SIGNAL_HANDLERS, "1", SDL_HINT_OVERRIDE);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "ruvuzavizer-message-box: cannot open the X display: %s\n", SDL_GetError());
    return 1;
  }
  const int shown = SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, argv[1], argv[2], nullptr);
  if (shown != 0) std::fprintf(stderr, "ruvuzavizer-message-box: cannot show the box: %s\n", SDL_GetError());
  SDL_Quit();
  return shown == 0 ? 0 : 1;
}
