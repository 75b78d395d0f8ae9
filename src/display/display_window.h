#pragma once

#include <memory>
#include <string>
#include <vector>

#include "common/int16.h"
#include "common/last_reasons.h"
#include "common/settings.h"
#include "pixels/surface.h"
#include "platform/platform.h"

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

// The display window: a borderless quarter of its screen slot that shows the
// playlist's pictures in turn.
class DisplayWindow {
 public:
  DisplayWindow(Platform& platform, const Settings& settings);

  // Creates the window, runs the load handler (placement, surface, timers)
  // and returns once the window is visible.
  void show();

  // Hands over the display point and runs the first feed refresh.
  void setDisplayPoint(Int16 pointId);

 private:
  friend struct DisplayWindowProbe;  // tests read and prepare the state

  void load();
  // The refresh timer's tick: counts towards the next feed refresh.
  void countRefreshTick();
  // The rotation timer's tick: counts the current picture's seconds.
  void countSecondShown();
  // The feed refresh; one that falls due while another waits for its
  // answer is made once that one has ended.
  void refreshFeed();
  void requestAndApplyFeed();
  // The current entry, or with `advance` the next one; an entry that
  // cannot be shown is told to the journal and shows black.
  void showPicture(bool advance);
  void showBlank();
  void drawPicture();
  void slidePicture();

  Platform& platform_;
  const Settings& settings_;

  DisplayState state_;
  Surface surface_;
  std::unique_ptr<Window> window_;
  Timer rotationTimer_;
  Timer refreshTimer_;
  Int16 refreshTicks_ = 0;
  // Whether a refresh has put a server's good answer in force since start.
  bool goodAnswerSeen_ = false;
  bool fetchWaiting_ = false;
  bool refreshFellDue_ = false;
  Timer pendingRefresh_;
  // Why each playlist entry that could not be shown was not, told once.
  LastReasons unshownPictures_;
};

}  // namespace rvz
