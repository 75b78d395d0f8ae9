#pragma once

#include <memory>

#include "platform/text_renderer.h"
#include "platform/window_system.h"

namespace rvz {

inline constexpr const char* kSplashTitle = "Form1";
inline constexpr int kSplashWidth = 417;
inline constexpr int kSplashHeight = 326;

// The splash window, centred on the primary screen and drawn completely
// into its back image; it has no behaviour of its own.
std::unique_ptr<Window> showSplashWindow(WindowSystem& windows, TextRenderer& text);

}  // namespace rvz
