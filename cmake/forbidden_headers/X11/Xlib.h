#error "The program logic uses the platform interface, not <X11/Xlib.h>: move this code into a backend."
