#include "supervisor/supervisor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "supervisor/restart_backoff.h"

namespace rvz {
namespace {

// While the program is being asked to end: how often the request is made
// again, for a program that had no window yet when first asked.
constexpr Milliseconds kAskAgain{500};

std::string secondsText(Instant duration) {
  return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(duration).count()) + " s";
}

// Small statuses as the program gives them, the system's codes (a crash)
// in the hexadecimal they are documented in.
std::string statusText(std::uint32_t status) {
  // 65535 and below print in decimal, so 3 gives "3"; 0xC0000005 takes 10 characters, which fit
  // the buffer with their terminator.
  if (status < 0x10000) return std::to_string(status);
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
  return text;
}

std::string whyItStopped(const ProgramRun& run) {
  switch (run.end) {
    case ProgramRun::End::NotStarted:
      return "the program could not be started: " + run.reason;
    case ProgramRun::End::Hung:
      return "the program has not answered for " + secondsText(run.unanswered) + " and was ended after " +
             secondsText(run.ranFor);
    case ProgramRun::End::Exited:
    case ProgramRun::End::Stopped:
      break;
  }
  return "the program ended with status " + statusText(run.exitStatus) + " after " + secondsText(run.ranFor);
}

// Asks the program to end, and ends it for sure once the grace is up;
// false then.
bool endProgram(SupervisorHost& host, const SupervisorTimes& times) {
  const Instant deadline = host.now() + times.endGrace;
  for (;;) {
    host.askProgramToEnd();
    const auto left = std::chrono::ceil<Milliseconds>(deadline - host.now());
    if (left.count() <= 0) {
      host.endProgramForSure();
      return false;
    }
    if (host.waitForProgram(std::min(kAskAgain, left)) == ProgramWait::Ended) return true;
  }
}

}  // namespace

ProgramRun watchProgram(SupervisorHost& host, const SupervisorTimes& times) {
  const Instant start = host.now();
  Instant answered = start;
  ProgramRun run;
  for (;;) {
    const ProgramWait woke = host.waitForProgram(times.checkInterval());
    if (woke == ProgramWait::Ended) {
      run.exitStatus = host.exitStatus();
      break;
    }
    if (woke == ProgramWait::StopRequested) {
      run.forced = !endProgram(host, times);
      run.end = ProgramRun::End::Stopped;
      run.exitStatus = host.exitStatus();
      break;
    }
    if (host.programAnswers(times.checkInterval())) {
      answered = host.now();
    } else if (host.now() - answered >= times.unansweredLimit) {
      run.unanswered = host.now() - answered;
      host.endProgramForSure();
      run.end = ProgramRun::End::Hung;
      run.exitStatus = host.exitStatus();
      break;
    }
  }
  run.ranFor = host.now() - start;
  return run;
}

int superviseProgram(SupervisorHost& host, Journal& journal, const SupervisorTimes& times) {
  RestartBackoff backoff;
  bool watching = host.watchRunningProgram();
  if (watching) {
    journal.writeLine(Journal::Priority::Info,
                      "supervisor: the program already runs in this session; watching it");
  }
  for (std::uint64_t restart = 1;; ++restart) {
    const std::optional<std::string> notStarted = watching ? std::nullopt : host.startProgram();
    watching = false;
    ProgramRun run;
    if (notStarted) {
      run.end = ProgramRun::End::NotStarted;
      run.reason = *notStarted;
    } else {
      run = watchProgram(host, times);
    }
    if (run.end == ProgramRun::End::Stopped) {
      journal.writeLine(Journal::Priority::Info,
                        run.forced ? "supervisor: stop: asked to end; the program did not end within " +
                                         secondsText(times.endGrace) + " and was ended"
                                   : std::string("supervisor: stop: asked to end; the program has ended"));
      return 0;
    }
    if (run.end == ProgramRun::End::Exited && run.exitStatus == 0) {
      journal.writeLine(Journal::Priority::Info,
                        "supervisor: stop: the program ended with status 0; not started again");
      return 0;
    }
    const auto delay = backoff.delayAfterFailedRun(run.ranFor);
    // A failure, told as the program's own failed refreshes are.
    journal.writeLine(Journal::Priority::Warning,
                      "supervisor: " + whyItStopped(run) + "; starting it again in " +
                          std::to_string(delay.count()) + " s (restart " + std::to_string(restart) + ")");
    if (!host.waitUnlessStopped(delay)) {
      journal.writeLine(Journal::Priority::Info, "supervisor: stop: asked to end before the restart");
      return 0;
    }
  }
}

}  // namespace rvz
