#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/journal.h"
#include "timing/clock.h"

namespace rvz {

// The supervisor's bounds.
struct SupervisorTimes {
  // A program none of whose windows has answered for this long is taken
  // for hung: it is ended and started again.
  Milliseconds unansweredLimit = std::chrono::minutes(1);
  // How long a program asked to end is given before it is ended for sure:
  // long enough for one in the middle of a slow fetch or a slide.
  Milliseconds endGrace = std::chrono::seconds(20);

  // How often the windows are asked, and how long each may take to answer.
  Milliseconds checkInterval() const { return unansweredLimit / 6; }
};

// What a wait on the watched program came to.
enum class ProgramWait {
  Ended,
  // The supervisor was asked to end (told once for each request).
  StopRequested,
  TimedOut,
};

// What the supervisor needs of the system. It watches one program at a
// time: the one it started last, or the one it took on.
class SupervisorHost {
 public:
  virtual ~SupervisorHost() = default;

  // A steady clock.
  virtual Instant now() const = 0;

  // Takes on our program already running in this session (started by
  // another supervisor, or by hand) as the watched one; false when none runs.
  virtual bool watchRunningProgram() = 0;

  // Starts the program with the supervisor's own arguments; why it could
  // not be started, or nothing.
  virtual std::optional<std::string> startProgram() = 0;

  // Waits until the watched program ends, the supervisor is asked to end,
  // or `timeout` has passed.
  virtual ProgramWait waitForProgram(Milliseconds timeout) = 0;

  // The status the watched program ended with.
  virtual std::uint32_t exitStatus() const = 0;

  // Whether a window of the watched program answers within `bound`; false
  // when it has none.
  virtual bool programAnswers(Milliseconds bound) = 0;

  // Asks the watched program to end, as a close from outside does.
  virtual void askProgramToEnd() = 0;

  // Ends the watched program at once and waits until it has ended.
  virtual void endProgramForSure() = 0;

  // Waits `delay`; false as soon as the supervisor is asked to end.
  virtual bool waitUnlessStopped(Milliseconds delay) = 0;
};

// How one run of the supervised program ended.
struct ProgramRun {
  enum class End {
    // It ended by itself, with `exitStatus`.
    Exited,
    // It could not be started; `reason` says why.
    NotStarted,
    // None of its windows answered for `unanswered`; it was ended.
    Hung,
    // The supervisor was asked to end: the program was asked to end too,
    // and has, by itself or, after the grace, for sure (`forced`).
    Stopped,
  };
  End end = End::Exited;
  std::uint32_t exitStatus = 0;
  Instant ranFor{};
  Instant unanswered{};
  bool forced = false;
  std::string reason;
};

// Watches the program the host watches until it ends, it hangs or the
// supervisor is asked to end.
ProgramRun watchProgram(SupervisorHost& host, const SupervisorTimes& times);

// Keeps the program running: a run that fails (a non-zero status, which a
// crash and a forced end give, a window that stopped answering, or no start
// at all) is followed by a new start after the backoff's delay, told in one
// journal line. An end with status 0 (closed from outside, the session
// ending) or a request to end the supervisor ends supervision. A program of
// ours already running when it starts is watched instead of started.
// Returns the supervisor's exit status.
int superviseProgram(SupervisorHost& host, Journal& journal, const SupervisorTimes& times = {});

}  // namespace rvz
