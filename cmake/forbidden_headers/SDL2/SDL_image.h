#error "The program logic uses the platform interface, not <SDL2/SDL_image.h>: move this code into a backend."
