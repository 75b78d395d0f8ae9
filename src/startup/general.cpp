/*
 * Runs the program from the single-instance check to its exit status. Main shows the splash,
 * pauses, reads the command line into settings and opens the display window; run maps its outcome
 * to a status or keeps waiting for events until a quit is requested. Exceptions from Main or the
 * event loop end in a message box and status 1.
 */
#include "startup/general.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <vector>

#include "startup/frm_splash.h"

namespace rvz {
namespace {

constexpr float kSplashPauseSeconds = 2.0f;

// Adjacent blanks yield empty tokens: "1  2" becomes "1", "" and "2", which Main counts as three
// arguments.
std::vector<std::string> splitAtBlanks(const std::string& text) {
  std::vector<std::string> tokens;
  std::string::size_type begin = 0;
  for (;;) {
    const auto blank = text.find(' ', begin);
    if (blank == std::string::npos) break;
    tokens.push_back(text.substr(begin, blank - begin));
    begin = blank + 1;
  }
  tokens.push_back(text.substr(begin));
  return tokens;
}

}  // namespace

std::string defaultServerBase() { return std::string("http://") + RUVUZAVIZER_DEFAULT_SERVER_HOST; }

General::Outcome General::Main() {
  if (platform_.process.anotherInstanceRunning()) {
    platform_.process.activateRunningInstance();
    return Outcome::AnotherInstance;
  }

  frmSplash_ = showFrmSplash(platform_.windows);
  frmSplash_->present();
  frmSplash_->focus();
  frmSplash_->setPointer(Pointer::Busy);
  pause(kSplashPauseSeconds);
  // pause also returns early on a quit request, so this keeps the display from opening after one.
  if (platform_.loop.quitRequested()) return Outcome::Quit;

  const std::string arguments = platform_.process.argumentText();
  if (arguments.empty()) return endWithArgumentMessage();
  const std::vector<std::string> tokens = splitAtBlanks(arguments);
  if (tokens.size() != 2 && tokens.size() != 3) return endWithArgumentMessage();

  settings.screenIndex = toInt16(tokens[1]);
  settings.serverBase = tokens.size() == 3 ? tokens[2] : defaultServerBase();

  frmDisplay_ = std::make_unique<FrmDisplay>(platform_, settings);
  frmDisplay_->show();
  frmDisplay_->setDisplay(toInt16(tokens[0]));

  // Dropped only after the display has been shown and given its first value, so the splash covers
  // that work.
  frmSplash_.reset();
  return Outcome::Running;
}

General::Outcome General::endWithArgumentMessage() {
  platform_.windows.messageBox(kArgumentMessage);
  frmSplash_.reset();
  return Outcome::ArgumentMessage;
}

void General::pause(float seconds) {
  try {
    const Instant start = platform_.loop.now();
    const auto deadline =
        start + std::chrono::ceil<Instant>(std::chrono::duration<double>(static_cast<double>(seconds)));
    // Events can wake the wait before the deadline, so the elapsed time is measured afresh on each
    // pass.
    for (;;) {
      const auto elapsed =
          static_cast<float>(std::chrono::duration<double>(platform_.loop.now() - start).count());
      // Negated so that a NaN `seconds` ends the pause instead of looping.
      if (!(elapsed < seconds) || platform_.loop.quitRequested()) return;
      platform_.loop.waitForEvents(deadline);
    }
  } catch (...) {
    // A failed wait only ends the wait early; start-up goes on.
  }
}

int General::run() {
  try {
    switch (Main()) {
      case Outcome::ArgumentMessage:
        return 2;
      case Outcome::AnotherInstance:
      case Outcome::Quit:
        return 0;
      case Outcome::Running:
        break;
    }
    while (!platform_.loop.quitRequested()) platform_.loop.waitForEvents(std::nullopt);
    return 0;
  } catch (const std::exception& failure) {
    platform_.windows.messageBox(failure.what());
    return 1;
  }
}

}  // namespace rvz
