#error "The program logic uses the platform interface, not <winhttp.h>: move this code into a backend."
