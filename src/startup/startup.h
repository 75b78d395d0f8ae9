#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "common/settings.h"
#include "display/display_window.h"
#include "platform/platform.h"
#include "platform/repeat_counting_journal.h"

namespace rvz {

inline constexpr const char* kArgumentMessage = "The expected arguments have not been received!";

// Start-up: the entry procedure, the pause and the process-wide settings.
class Startup {
 public:
  // How start-up ended: with the display running, or with the process to end.
  enum class Outcome { Running, AnotherInstance, ArgumentMessage, Quit };

  // Everything start-up and the display window write to `platform`'s
  // journal has its repeated lines counted.
  explicit Startup(Platform& platform);

  // Single instance, splash, command line, display window, first refresh.
  // Failures travel to the caller.
  Outcome start();

  // Returns once `seconds` have passed, delivering window events meanwhile.
  void pause(float seconds);

  // start, the error report for any failure that leaves it or a timer
  // handler, then the event loop for as long as the display window lives.
  // Returns the exit status.
  int run();

  const Settings& settings() const { return settings_; }

  // The display window once start-up has shown it.
  DisplayWindow* displayWindow() { return displayWindow_.get(); }

 private:
  Outcome endWithArgumentMessage();
  // The error report, in the journal and in a box; returns the exit status.
  int reportFailure(const std::exception& failure, std::optional<Milliseconds> closeAfter);
  void writeStop(const std::string& cause, Journal::Priority priority = Journal::Priority::Info);

  RepeatCountingJournal journal_;
  // The platform handed down, with journal_ as its journal.
  Platform platform_;
  Settings settings_;
  std::unique_ptr<Window> splashWindow_;
  std::unique_ptr<DisplayWindow> displayWindow_;
};

// The server base used when the command line names none.
std::string defaultServerBase();

}  // namespace rvz
