#error "The program logic uses the platform interface, not <windows.h>: move this code into a backend."
