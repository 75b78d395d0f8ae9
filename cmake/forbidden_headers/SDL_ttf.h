#error "The program logic uses the platform interface, not <SDL_ttf.h>: move this code into a backend."
