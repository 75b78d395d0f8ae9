#pragma once

namespace rvz {

// Window geometry is worked out in twips (1/1440 inch) at 96 dots per inch.
inline constexpr int kTwipsPerPixel = 15;

// The nearest whole pixel, an exact half to the even neighbour.
int twipsToPixels(double twips);

// The twips that `pixels` whole pixels span.
constexpr double pixelsToTwips(int pixels) { return static_cast<double>(pixels) * kTwipsPerPixel; }

}  // namespace rvz
