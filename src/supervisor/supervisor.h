#pragma once

#include <cstdint>
#include <string>

#include "platform/journal.h"
#include "timing/clock.h"

namespace rvz {

// How one run of the supervised program ended.
struct ProgramRun {
  enum class End {
    // It ended by itself, with `exitStatus`.
    Exited,
    // It could not be started; `reason` says why.
    NotStarted,
    // The supervisor was asked to end: the program was asked to end too,
    // and has.
    Stopped,
  };
  End end = End::Exited;
  std::uint32_t exitStatus = 0;
  Instant ranFor{};
  std::string reason;
};

// What the supervisor needs of the system.
class SupervisorHost {
 public:
  virtual ~SupervisorHost() = default;

  // Starts the program with the supervisor's own arguments and waits until
  // it ends, or until the supervisor is asked to end.
  virtual ProgramRun runProgram() = 0;

  // Waits `delay`; false as soon as the supervisor is asked to end.
  virtual bool waitUnlessStopped(Milliseconds delay) = 0;
};

// Keeps the program running: a run that fails (a non-zero status, which a
// crash and a forced end give, or no start at all) is followed by a new
// start after the backoff's delay, told in one journal line. An end with
// status 0 (closed from outside, the session ending) or a request to end
// the supervisor ends supervision. Returns the supervisor's exit status.
int superviseProgram(SupervisorHost& host, Journal& journal);

}  // namespace rvz
