#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/int16.h"
#include "platform/platform.h"
#include "platform/surface.h"
#include "startup/settings.h"

namespace rvz {

// What the feed, the rotation and frame output share.
struct DisplayState {
  Int16 pointId = 0;
  Int16 secondsShown = 0;
  Int16 transitionFrames = 0;
  Int16 secondsPerPicture = 0;
  std::vector<std::string> playlist;
  Int16 playlistCount = 0;
  Int16 currentIndex = 0;
};

inline constexpr const char* kDisplayTitle = "Plasma Sample";
inline constexpr float kTwipsPerPixel = 15.0f;

// The display window: a borderless quarter of its screen slot that shows the
// playlist's pictures in turn.
class FrmDisplay {
 public:
  FrmDisplay(Platform& platform, const Settings& settings);

  // Creates the window, runs the load handler (placement, surface, timers)
  // and returns once the window is visible.
  void show();

  // Hands over the display point and runs the first feed refresh.
  void setDisplay(Int16 displayType);

 private:
  friend struct FrmDisplayProbe;  // tests read and prepare the state

  void formLoad();
  void timerDatabaseTick();
  void timerDisplayTick();
  void readDatabase();
  void showPicture(bool advance);
  void showBlank();
  void drawPicture();
  void slidePicture();

  Platform& platform_;
  const Settings& settings_;

  DisplayState state;
  Surface pbDraw;
  std::unique_ptr<Window> window_;
  Timer timerDisplay;
  Timer timerDatabase;
  Int16 databaseTicks = 0;
  bool fetchWaiting_ = false;
};

}  // namespace rvz
