// A logic file that reaches for SDL directly; building it must fail.
#include <SDL2/SDL.h>

int main() { return SDL_Init(0); }
