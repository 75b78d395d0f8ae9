#pragma once

#include <string>

namespace rvz {

class ProcessServices {
 public:
  virtual ~ProcessServices() = default;

  // True when another instance of the program runs for this user. The first
  // caller becomes the running instance for as long as the process lives.
  // Throws InstanceGuardFailure when it cannot tell.
  virtual bool anotherInstanceRunning() = 0;

  // Asks the running instance to bring its window to the front; throws
  // InstanceGuardFailure if it cannot be reached.
  virtual void activateRunningInstance() = 0;

  // Everything on the command line after the program's name.
  virtual std::string argumentText() = 0;

  // The folder that holds the program file, without a final separator.
  virtual std::string programFolder() = 0;

  // Tells whatever supervises the program that start-up is over: the
  // display runs, or a report of start-up waits for someone to read it.
  // Nothing when none listens.
  virtual void reportStarted() = 0;
};

}  // namespace rvz
