#error "The program logic uses the platform interface, not <SDL_syswm.h>: move this code into a backend."
