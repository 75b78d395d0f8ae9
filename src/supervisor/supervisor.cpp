/*
 * Runs the program in a loop through the host until a run is stopped or ends with status 0, or a
 * stop arrives during the wait between runs. One backoff object lives through the whole loop; its
 * answer goes into the journal line and then into the host's wait. What the host throws passes
 * through to the caller.
 */
#include "supervisor/supervisor.h"

#include <chrono>
#include <cstdio>

#include "supervisor/restart_backoff.h"

namespace rvz {
namespace {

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
  if (run.end == ProgramRun::End::NotStarted) return "the program could not be started: " + run.reason;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(run.ranFor).count();
  return "the program ended with status " + statusText(run.exitStatus) + " after " + std::to_string(seconds) +
         " s";
}

}  // namespace

int superviseProgram(SupervisorHost& host, Journal& journal) {
  RestartBackoff backoff;
  for (std::uint64_t restart = 1;; ++restart) {
    const ProgramRun run = host.runProgram();
    // Checked before the status: a program that was asked to end may give a non-zero one, and
    // would be started again.
    if (run.end == ProgramRun::End::Stopped) {
      journal.writeLine(Journal::Priority::Info, "supervisor: stop: asked to end; the program has ended");
      return 0;
    }
    if (run.end == ProgramRun::End::Exited && run.exitStatus == 0) {
      journal.writeLine(Journal::Priority::Info,
                        "supervisor: stop: the program ended with status 0; not started again");
      return 0;
    }
    // A run that never started leaves `ranFor` at zero, so it counts as short and the wait keeps
    // doubling.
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
