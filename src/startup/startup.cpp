#include "startup/startup.h"

#include <chrono>
#include <exception>
#include <vector>

#include "common/escaped_excerpt.h"
#include "common/failures.h"
#include "common/program_version.h"
#include "common/text_split.h"
#include "startup/splash_window.h"

namespace rvz {
namespace {

constexpr float kSplashPauseSeconds = 2.0f;
// A report of a failure in use closes by itself, so that an unattended
// screen's supervisor gets to start a fresh program.
constexpr Milliseconds kUnattendedReportLifetime{60000};

std::string startLine(const std::string& pointToken, const Settings& settings) {
  return "start: version " + std::string(programVersion()) + ", point " + escapedExcerpt(pointToken) +
         ", screen " + std::to_string(settings.screenIndex) + ", server base \"" +
         escapedExcerpt(settings.serverBase, kReasonBytes) + "\"";
}

std::string quitCause(QuitReason reason) {
  switch (reason) {
    case QuitReason::ClosedFromOutside:
      return "the window was closed from outside";
    case QuitReason::TerminationRequest:
      return "asked to end (a termination signal or the session ending)";
    case QuitReason::HandlerFailure:  // ends through the error report instead
    case QuitReason::NotRequested:
      break;
  }
  return "the event loop ended";
}

Platform withJournal(const Platform& platform, Journal& journal) {
  return Platform{platform.windows, platform.loop,     platform.http, platform.process,
                  platform.files,   platform.pictures, platform.text, journal};
}

}  // namespace

Startup::Startup(Platform& platform)
    : journal_(platform.journal, platform.loop), platform_(withJournal(platform, journal_)) {}

std::string defaultServerBase() { return std::string("http://") + RUVUZAVIZER_DEFAULT_SERVER_HOST; }

Startup::Outcome Startup::start() {
  if (platform_.process.anotherInstanceRunning()) {
    platform_.process.activateRunningInstance();
    return Outcome::AnotherInstance;
  }

  splashWindow_ = showSplashWindow(platform_.windows, platform_.text);
  splashWindow_->present();
  splashWindow_->focus();
  splashWindow_->setPointer(Pointer::Busy);
  pause(kSplashPauseSeconds);
  if (platform_.loop.quitRequested()) return Outcome::Quit;

  const std::string arguments = platform_.process.argumentText();
  if (arguments.empty()) return endWithArgumentMessage();
  const std::vector<std::string> tokens = splitAt(arguments, ' ');
  if (tokens.size() != 2 && tokens.size() != 3) return endWithArgumentMessage();

  settings_.screenIndex = toInt16(tokens[1]);
  settings_.serverBase = tokens.size() == 3 ? tokens[2] : defaultServerBase();
  platform_.journal.writeLine(Journal::Priority::Info, startLine(tokens[0], settings_));

  displayWindow_ = std::make_unique<DisplayWindow>(platform_, settings_);
  displayWindow_->show();
  displayWindow_->setDisplayPoint(toInt16(tokens[0]));

  splashWindow_.reset();
  return Outcome::Running;
}

Startup::Outcome Startup::endWithArgumentMessage() {
  // Written before the box, which may stay up for long on a screen nobody
  // watches.
  writeStop("the expected arguments have not been received", Journal::Priority::Error);
  // The box may wait long for someone to read it: start-up is over.
  platform_.process.reportStarted();
  platform_.windows.messageBox(kArgumentMessage, std::nullopt);
  splashWindow_.reset();
  // A box closed by a stop request ends the program as one closed from
  // outside.
  return platform_.loop.quitRequested() ? Outcome::Quit : Outcome::ArgumentMessage;
}

void Startup::pause(float seconds) {
  try {
    const Instant start = platform_.loop.now();
    const auto deadline =
        start + std::chrono::ceil<Instant>(std::chrono::duration<double>(static_cast<double>(seconds)));
    const auto elapsed = [&] {
      const auto passed =
          static_cast<float>(std::chrono::duration<double>(platform_.loop.now() - start).count());
      return !(passed < seconds);
    };
    platform_.loop.waitUntil(elapsed, deadline);
  } catch (...) {
    // A failed wait only ends the wait early; start-up goes on.
  }
}

int Startup::run() {
  Outcome outcome = Outcome::Quit;
  try {
    outcome = start();
  } catch (const InstanceGuardFailure& failure) {
    // Before any window, on a screen nobody may watch: a box would wait for
    // ever where a restart soon tries again.
    writeStop("failure: " + escapedExcerpt(failure.what(), kReasonBytes), Journal::Priority::Error);
    return 1;
  } catch (const std::exception& failure) {
    // The command line or the machine at start-up: the report waits for
    // someone to read it.
    platform_.process.reportStarted();
    return reportFailure(failure, std::nullopt);
  }
  // Whichever way start-up ended, it is over; a program that ends now ends
  // as a started one, not as one that never came up.
  if (outcome != Outcome::ArgumentMessage) platform_.process.reportStarted();
  switch (outcome) {
    case Outcome::ArgumentMessage:
      return 2;
    case Outcome::AnotherInstance:
      writeStop("another instance is running and was asked to come to the front");
      return 0;
    case Outcome::Quit:
    case Outcome::Running:
      break;
  }
  platform_.loop.waitUntil([] { return false; }, std::nullopt);
  // Raised by a tick handler, wherever its tick ran: it ends the program
  // as any failure that leaves the start-up procedure does.
  if (const std::exception_ptr failure = platform_.loop.tickFailure()) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& raised) {
      return reportFailure(raised, kUnattendedReportLifetime);
    }
  }
  writeStop(quitCause(platform_.loop.quitReason()));
  return 0;
}

int Startup::reportFailure(const std::exception& failure, std::optional<Milliseconds> closeAfter) {
  std::string cause = "failure: " + escapedExcerpt(failure.what(), kReasonBytes);
  if (closeAfter) {
    cause += " (the report closes by itself after " +
             std::to_string(std::chrono::duration_cast<std::chrono::seconds>(*closeAfter).count()) + " s)";
  }
  writeStop(cause, Journal::Priority::Error);
  platform_.windows.messageBox(failure.what(), closeAfter);
  // A report closed by a stop request ends the program as one closed from
  // outside.
  return platform_.loop.stopRequested() ? 0 : 1;
}

void Startup::writeStop(const std::string& cause, Journal::Priority priority) {
  platform_.journal.writeLine(priority, "stop: " + cause);
}

}  // namespace rvz
