#error "The program logic uses the platform interface, not <turbojpeg.h>: move this code into a backend."
