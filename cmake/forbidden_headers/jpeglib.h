#error "The program logic uses the platform interface, not <jpeglib.h>: move this code into a backend."
