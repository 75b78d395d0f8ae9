#error "The program logic uses the platform interface, not <fontconfig/fontconfig.h>: move this code into a backend."
