#include "platform/window_system.h"

namespace rvz {

Pixel standardSchemeColour(SystemColour colour) {
  switch (colour) {
    case SystemColour::ButtonText:
    case SystemColour::WindowText:
      return kBlack;
    case SystemColour::ActiveCaptionText:
      return kWhite;
  }
  return kBlack;
}

}  // namespace rvz
