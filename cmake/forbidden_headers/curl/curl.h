#error "The program logic uses the platform interface, not <curl/curl.h>: move this code into a backend."
