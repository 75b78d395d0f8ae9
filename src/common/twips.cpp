/*
 * Turns twips into pixels: 37.5 / 15 = 2.5 gives 2.
 */
#include "common/twips.h"

#include "common/int16.h"

namespace rvz {

int twipsToPixels(double twips) { return static_cast<int>(roundHalfEven(twips / kTwipsPerPixel)); }

}  // namespace rvz
