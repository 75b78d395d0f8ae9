#pragma once

#include <string>

#include "common/int16.h"

namespace rvz {

inline constexpr const char* kApplicationTitle = "Morvelto Ruvuzavizer";

// The process-wide settings, written once by start-up before the display
// window is shown.
struct Settings {
  Int16 screenIndex = 0;
  std::string serverBase;
};

}  // namespace rvz
