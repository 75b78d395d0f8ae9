#error "The program logic uses the platform interface, not <webp/decode.h>: move this code into a backend."
