#error "The program logic uses the platform interface, not <webp/encode.h>: move this code into a backend."
