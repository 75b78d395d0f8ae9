#pragma once

#include <string>

#include "platform/linux/unique_fd.h"
#include "platform/process_services.h"

namespace rvz {

// The arguments after the program's name joined with single blanks, without
// the blanks that lead the result.
std::string argumentTextFrom(int argc, char** argv);

// Where the per-user instance lock lives: $XDG_RUNTIME_DIR when it names a
// usable folder, else /tmp with the user id in the file name.
std::string instanceLockPath();

// Process services of a Linux process. The single-instance guard is an
// flock on a per-user file: the kernel drops it when the process ends, in
// whatever way, so a killed instance leaves no lock behind.
class LinuxProcess : public ProcessServices {
 public:
  LinuxProcess(int argc, char** argv);
  ~LinuxProcess() override;
  LinuxProcess(const LinuxProcess&) = delete;
  LinuxProcess& operator=(const LinuxProcess&) = delete;

  bool anotherInstanceRunning() override;
  void activateRunningInstance() override;
  std::string argumentText() override { return arguments_; }
  std::string programFolder() override;

 private:
  std::string arguments_;
  std::string lockPath_;
  UniqueFd lock_;
};

}  // namespace rvz
