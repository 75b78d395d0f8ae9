#pragma once

#include <memory>
#include <string>

#include "display/frm_display.h"
#include "platform/platform.h"
#include "startup/settings.h"

namespace rvz {

inline constexpr const char* kArgumentMessage = "The expected arguments have not been received!";

// The start-up module: the entry procedure, the pause and the settings.
class General {
 public:
  // How start-up ended: with the display running, or with the process to end.
  enum class Outcome { Running, AnotherInstance, ArgumentMessage, Quit };

  explicit General(Platform& platform) : platform_(platform) {}

  // Start-up: single instance, splash, command line, display window, first
  // refresh. Failures travel to the caller.
  Outcome Main();

  // Returns once `seconds` have passed, delivering window events meanwhile.
  void pause(float seconds);

  // Main, the error report for any failure that leaves it, then the event
  // loop for as long as the display window lives. Returns the exit status.
  int run();

  Settings settings;

  // The display window once start-up has shown it.
  FrmDisplay* frmDisplay() { return frmDisplay_.get(); }

 private:
  Outcome endWithArgumentMessage();

  Platform& platform_;
  std::unique_ptr<Window> frmSplash_;
  std::unique_ptr<FrmDisplay> frmDisplay_;
};

// The server base used when the command line names none.
std::string defaultServerBase();

}  // namespace rvz
