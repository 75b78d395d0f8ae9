#error "The program logic uses the platform interface, not <ft2build.h>: move this code into a backend."
