#error "The program logic uses the platform interface, not <X11/extensions/XShm.h>: move this code into a backend."
