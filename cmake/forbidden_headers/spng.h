#error "The program logic uses the platform interface, not <spng.h>: move this code into a backend."
