#include "platform/posix/posix_message_box_process.h"

#include <filesystem>
#include <utility>

#include "common/failures.h"
#include "platform/posix/posix_child_process.h"
#include "platform/posix/program_file.h"

namespace rvz {

std::string messageBoxProgramBesideThisOne() {
  return (runningProgramFile().parent_path() / "ruvuzavizer-message-box").string();
}

void runMessageBoxProcess(PosixEventLoop& loop, const std::string& program, const std::string& caption,
                          std::string_view text, std::optional<Milliseconds> closeAfter,
                          const std::vector<std::string>& windowArguments) {
  // Nobody waits for a box once the program has been told to stop.
  if (loop.stopRequested()) return;
  std::optional<Instant> deadline;
  if (closeAfter) deadline = loop.now() + *closeAfter;
  std::vector<std::string> command{program, caption, std::string(text)};
  command.insert(command.end(), windowArguments.begin(), windowArguments.end());
  PosixChildProcess box(std::move(command));
  {
    // Waking the wait is all the watch is for; the wait looks for itself.
    const DescriptorWatch boxEnd = loop.watch(box.exitDescriptor(), {.readable = true}, [](Readiness) {});
    // The program has stopped behind its box: repaints and stop requests
    // are served, ticks are not.
    loop.waitWithoutTicks([&] { return box.ended() || loop.stopRequested(); }, deadline);
  }
  // A stop, or the box's time running out, closes the box as its process
  // goes.
  if (!box.ended()) return;
  if (box.exitCode() != 0) {
    throw PlatformFailure("cannot show a message box (" + program + " ended with " +
                          std::to_string(box.exitCode().value_or(-1)) + ")");
  }
}

}  // namespace rvz
