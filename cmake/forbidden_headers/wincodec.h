#error "The program logic uses the platform interface, not <wincodec.h>: move this code into a backend."
