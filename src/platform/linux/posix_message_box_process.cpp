#include "platform/linux/posix_message_box_process.h"

#include <filesystem>

#include "common/failures.h"
#include "platform/linux/posix_child_process.h"
#include "platform/linux/program_file.h"

namespace rvz {
namespace {

// Unwatches a descriptor of the loop's when it goes.
class WatchedDescriptor {
 public:
  WatchedDescriptor(PosixEventLoop& loop, int fd) : loop_(loop), fd_(fd) {
    // Waking the wait is all it is for; the waiter looks for itself.
    loop_.addSource(fd_, [] {});
  }
  ~WatchedDescriptor() { loop_.removeSource(fd_); }
  WatchedDescriptor(const WatchedDescriptor&) = delete;
  WatchedDescriptor& operator=(const WatchedDescriptor&) = delete;

 private:
  PosixEventLoop& loop_;
  int fd_;
};

}  // namespace

std::string messageBoxProgramBesideThisOne() {
  return (runningProgramFile().parent_path() / "ruvuzavizer-message-box").string();
}

void runMessageBoxProcess(PosixEventLoop& loop, const std::string& program, const std::string& caption,
                          std::string_view text, std::optional<Milliseconds> closeAfter) {
  // Nobody waits for a box once the program has been told to stop.
  if (loop.stopRequested()) return;
  std::optional<Instant> deadline;
  if (closeAfter) deadline = loop.now() + *closeAfter;
  PosixChildProcess box({program, caption, std::string(text)});
  {
    const WatchedDescriptor boxEnd(loop, box.exitDescriptor());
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
