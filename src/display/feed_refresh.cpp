#include <exception>
#include <string>
#include <string_view>

#include "common/failures.h"
#include "display/display_window.h"
#include "feed/feed_answer.h"
#include "feed/feed_request.h"
#include "feed/playlist.h"
#include "feed/refresh_failure.h"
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

// Runs a part of the refresh: what it throws, but the end of the program,
// fails the refresh with `context` before its reason.
template <typename Part>
void inRefreshPart(std::string_view context, const Part& part) {
  try {
    part();
  } catch (const Cancelled&) {
    throw;
  } catch (const std::exception& cause) {
    throw RefreshFailure(context, cause);
  }
}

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
  std::string failed;
  try {
    checkServerBase(settings_.serverBase);
    std::string body;
    {
      const FetchWaiting waiting(fetchWaiting_);
      body = platform_.http.openUrl(feedUrl(settings_.serverBase, state_.pointId));
    }
    // Nothing of the display state changes before this point, so whatever
    // ran during the wait saw the previous refresh's state.
    const FeedAnswer answer(body);
    if (!answer.accepted()) {
      platform_.journal.writeLine(Journal::Priority::Warning, refusedLine(answer));
      showBlank();
      return;
    }
    const Int16 speed = answer.speed();
    state_.transitionFrames = answer.transitionFrames();
    state_.secondsPerPicture = answer.secondsPerPicture();
    inRefreshPart("the images folder: ", [this] {
      rebuildPlaylist(state_.playlist, state_.playlistCount, platform_.process, platform_.files);
    });
    // A file that left the folder takes what was told about it along.
    unshownPictures_.keepOnly(state_.playlist);
    platform_.journal.writeLine(
        Journal::Priority::Info,
        goodAnswerLine(speed, state_.transitionFrames, state_.secondsPerPicture, state_.playlistCount));
    goodAnswerSeen_ = true;
    inRefreshPart("drawing the current picture: ", [this] { showPicture(/*advance=*/false); });
    return;
  } catch (const Cancelled&) {
    // The program is ending: the screen keeps what it shows.
    return;
  } catch (const RefreshFailure& failure) {
    failed = failedLine(failure);
  } catch (const std::exception& failure) {
    // A failed fetch, or whatever else has no part of its own to name.
    failed = failedLine(RefreshFailure("", failure));
  }
  // Whatever went wrong, the screen turns black and the rotation goes on
  // with what is in force at the next change.
  platform_.journal.writeLine(Journal::Priority::Warning, failed);
  showBlank();
}

}  // namespace rvz
