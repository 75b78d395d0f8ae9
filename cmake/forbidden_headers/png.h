#error "The program logic uses the platform interface, not <png.h>: move this code into a backend."
