#error "The program logic uses the platform interface, not <gif_lib.h>: move this code into a backend."
