#include <exception>
#include <optional>
#include <string>

#include "common/failures.h"
#include "display/display_window.h"
#include "feed/feed_answer.h"
#include "feed/feed_request.h"
#include "feed/playlist.h"
#include "feed/refresh_report.h"

namespace rvz {
namespace {

// The shortest wait a timer has: the refresh that fell due comes as soon as
// the thread is back in its event loop.
constexpr Milliseconds kRightAway{1};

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
  // fall due inside another one: the start-up refresh, when the network is
  // slow at boot. Stacking it on the waiting one would interleave their
  // changes, and dropping it would leave the screen an hour on a failed
  // answer, so it is made once the waiting one has ended, as a tick missed
  // while the thread was busy comes once afterwards.
  if (fetchWaiting_) {
    refreshFellDue_ = true;
    return;
  }
  requestAndApplyFeed();
  if (!refreshFellDue_ || platform_.loop.quitRequested()) return;
  refreshFellDue_ = false;
  // From the event loop rather than from here, so that start-up, which
  // waits for its refresh to close the splash, is not held for a second one.
  pendingRefresh_ = platform_.loop.startTimer(kRightAway, [this] {
    pendingRefresh_ = Timer();
    refreshFeed();
  });
}

void DisplayWindow::requestAndApplyFeed() {
  RefreshStep step = RefreshStep::Request;
  std::optional<FeedAnswer> answer;
  try {
    checkServerBase(settings_.serverBase);
    std::string body;
    {
      const FetchWaiting waiting(fetchWaiting_);
      body = platform_.http.openUrl(feedUrl(settings_.serverBase, state_.pointId));
    }
    // Nothing of the display state changes before this point, so whatever
    // ran during the wait saw the previous refresh's state.
    answer.emplace(body);
    step = RefreshStep::Status;
    if (!answer->accepted()) {
      platform_.journal.writeLine(Journal::Priority::Warning, refusedLine(*answer));
      showBlank();
      return;
    }
    step = RefreshStep::Speed;
    const Int16 speed = answer->speed();
    state_.transitionFrames = answer->transitionFrames();
    step = RefreshStep::SecondsPerPicture;
    state_.secondsPerPicture = answer->secondsPerPicture();
    step = RefreshStep::Playlist;
    rebuildPlaylist(state_.playlist, state_.playlistCount, platform_.process, platform_.files);
    // A file that left the folder takes what was told about it along.
    unshownPictures_.keepOnly(state_.playlist);
    platform_.journal.writeLine(
        Journal::Priority::Info,
        goodAnswerLine(speed, state_.transitionFrames, state_.secondsPerPicture, state_.playlistCount));
    goodAnswerSeen_ = true;
    step = RefreshStep::Redraw;
    showPicture(/*advance=*/false);
  } catch (const Cancelled&) {
    // The program is ending: the screen keeps what it shows.
  } catch (const std::exception& failure) {
    // Whatever went wrong, the screen turns black and the rotation goes on
    // with what is in force at the next change.
    if (const std::optional<std::string> line = failedLine(step, answer ? &*answer : nullptr, failure)) {
      platform_.journal.writeLine(Journal::Priority::Warning, *line);
    }
    showBlank();
  }
}

}  // namespace rvz
