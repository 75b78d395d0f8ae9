#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process_services.h"
#include "platform/windows/win32_event_loop.h"
#include "platform/windows/win32_handle.h"

namespace rvz {

// The text of a Windows command line after the program's name, as the
// system's own parsing finds the name's end (a quoted name ends at the next
// quote, an unquoted one at the first blank or tab), without the blanks and
// tabs that follow the name. Nothing else is unquoted or changed.
std::wstring argumentTextOf(std::wstring_view commandLine);

// The folder of this process's own program file.
std::wstring programFileFolder();

// The name of the per-session mutex the running instance holds.
inline constexpr wchar_t kInstanceMutexName[] = L"Local\\Morvelto.Ruvuzavizer.Instance";

// The event-loop windows titled `applicationTitle` of processes other than
// this one that answer as a running program of ours.
std::vector<HWND> instanceWindowsAnswering(const std::wstring& applicationTitle);

// Process services of a Windows process. The single-instance guard is a
// named mutex in the user's session: the system drops it when the process
// ends, in whatever way, so a killed instance leaves no guard behind. Any
// process of the session may hold that name, so a taken name counts only
// when a program of ours answers from its event-loop window; otherwise the
// start runs as the instance.
class Win32Process : public ProcessServices {
 public:
  // `applicationTitle` names the running instance's event-loop window.
  explicit Win32Process(const std::string& applicationTitle);

  bool anotherInstanceRunning() override;
  void activateRunningInstance() override;
  std::string argumentText() override;
  std::string programFolder() override;
  // The supervisor learns nothing from it: it watches the process itself.
  void reportStarted() override {}

  // Once this process is the running instance, `loop` runs `activate` for
  // every activation a second start sends: they come to the loop's window.
  void onActivate(Win32EventLoop& loop, std::function<void()> activate) {
    loop.onActivate(std::move(activate));
  }

 private:
  std::wstring applicationTitle_;
  UniqueHandle instanceMutex_;
  std::vector<HWND> runningInstances_;
};

}  // namespace rvz
