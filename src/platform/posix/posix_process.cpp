#include "platform/posix/posix_process.h"

#include <algorithm>

#include "platform/posix/program_file.h"

namespace rvz {

std::string argumentTextFrom(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text.substr(std::min(text.size(), text.find_first_not_of(' ')));
}

PosixProcess::PosixProcess(int argc, char** argv, std::chrono::milliseconds activationPatience)
    : arguments_(argumentTextFrom(argc, argv)),
      folder_(instanceFolderPath()),
      lock_(folder_),
      activation_(folder_, activationPatience) {}

bool PosixProcess::anotherInstanceRunning() {
  if (lock_.held()) return false;
  if (!lock_.take()) return true;
  activation_.listen();
  return false;
}

void PosixProcess::keepAliveFrom(PosixEventLoop& loop) {
  if (const std::optional<Milliseconds> interval = notifier_->keepAliveInterval()) {
    loop.beatWhileWaiting(*interval, [notifier = notifier_] { notifier->notifyAlive(); });
  }
}

std::string PosixProcess::programFolder() { return runningProgramFile().parent_path().string(); }

}  // namespace rvz
