#error "The program logic uses the platform interface, not <jerror.h>: move this code into a backend."
