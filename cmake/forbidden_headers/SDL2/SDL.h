#error "The program logic uses the platform interface, not <SDL2/SDL.h>: move this code into a backend."
