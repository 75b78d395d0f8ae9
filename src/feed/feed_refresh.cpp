#include <exception>
#include <string>

#include "common/failures.h"
#include "display/display_window.h"
#include "feed/feed_answer.h"
#include "feed/feed_request.h"
#include "feed/playlist.h"

namespace rvz {
namespace {

// Marks the window's one fetch as waiting for as long as it waits, also when
// it ends in a failure.
class FetchWaiting {
 public:
  explicit FetchWaiting(bool& flag) : flag_(flag) { flag_ = true; }
  ~FetchWaiting() { flag_ = false; }
  FetchWaiting(const FetchWaiting&) = delete;
  FetchWaiting& operator=(const FetchWaiting&) = delete;

 private:
  bool& flag_;
};

}  // namespace

void DisplayWindow::refreshFeed() {
  // The fetch delivers window events while it waits, so a timer refresh can
  // fall due inside the start-up one; it is skipped rather than stacked.
  if (fetchWaiting_) return;
  try {
    std::string body;
    {
      const FetchWaiting waiting(fetchWaiting_);
      body = platform_.http.openUrl(feedUrl(settings_.serverBase, state_.pointId));
    }
    // Nothing of the display state changes before this point, so whatever
    // ran during the wait saw the previous refresh's state.
    const FeedAnswer answer(body);
    if (!answer.accepted()) {
      showBlank();
      return;
    }
    state_.transitionFrames = answer.transitionFrames();
    state_.secondsPerPicture = answer.secondsPerPicture();
    rebuildPlaylist(state_, platform_.process, platform_.files);
    showPicture(/*advance=*/false);
  } catch (const Cancelled&) {
    // The program is ending: the screen keeps what it shows.
  } catch (const std::exception&) {
    // Whatever went wrong, the screen turns black and the rotation goes on
    // with what is in force at the next change.
    showBlank();
  }
}

}  // namespace rvz
