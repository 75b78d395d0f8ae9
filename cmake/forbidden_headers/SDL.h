#error "The program logic uses the platform interface, not <SDL.h>: move this code into a backend."
