#pragma once

#include <windows.h>

#include <string>

#include "platform/windows/win32_window_owners.h"
#include "supervisor/supervisor.h"

namespace rvz {

// The supervisor on Windows. It is asked to end as any program is: a close
// message to its (hidden) top-level window, which is what taskkill without
// /f sends, or the session ending. It then asks the program to end the same
// way and waits for it.
class Win32SupervisorHost : public SupervisorHost {
 public:
  // `program` is started with the command line `"program" arguments`.
  Win32SupervisorHost(std::wstring program, const std::wstring& arguments);
  Win32SupervisorHost(const Win32SupervisorHost&) = delete;
  Win32SupervisorHost& operator=(const Win32SupervisorHost&) = delete;

  ProgramRun runProgram() override;
  bool waitUnlessStopped(Milliseconds delay) override;

 private:
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Delivers what waits in our queue; true once we are asked to end.
  bool deliverMessages();

  std::wstring program_;
  std::wstring commandLine_;
  RegisteredWindowClass windowClass_;
  UniqueWindow window_;
  bool stopRequested_ = false;
};

// Asks every process `processId` owns a top-level window of to close, as
// taskkill without /f does.
void askToClose(DWORD processId);

}  // namespace rvz
