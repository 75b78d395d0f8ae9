// A logic file that reaches for Xlib directly; building it must fail.
#include <X11/Xlib.h>

int main() { return XOpenDisplay(nullptr) != nullptr ? 0 : 1; }
