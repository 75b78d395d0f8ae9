#pragma once

#include <windows.h>

#include <string>

#include "platform/windows/win32_handle.h"
#include "platform/windows/win32_window_owners.h"
#include "supervisor/supervisor.h"

namespace rvz {

// The supervisor on Windows. It is asked to end as any program is: a close
// message to its (hidden) top-level window, which is what taskkill without
// /f sends, or the session ending.
class Win32SupervisorHost : public SupervisorHost {
 public:
  // `program` is started with the command line `"program" arguments`.
  Win32SupervisorHost(std::wstring program, const std::wstring& arguments);
  Win32SupervisorHost(const Win32SupervisorHost&) = delete;
  Win32SupervisorHost& operator=(const Win32SupervisorHost&) = delete;

  Instant now() const override;
  bool watchRunningProgram() override;
  std::optional<std::string> startProgram() override;
  ProgramWait waitForProgram(Milliseconds timeout) override;
  std::uint32_t exitStatus() const override;
  bool programAnswers(Milliseconds bound) override;
  void askProgramToEnd() override;
  void endProgramForSure() override;
  bool waitUnlessStopped(Milliseconds delay) override;

 private:
  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Delivers what waits in our queue; true once we are asked to end.
  bool deliverMessages();

  std::wstring program_;
  std::wstring commandLine_;
  RegisteredWindowClass windowClass_;
  UniqueWindow window_;
  UniqueHandle process_;
  DWORD processId_ = 0;
  bool stopRequested_ = false;
  bool stopTold_ = false;
};

// Asks every process `processId` owns a top-level window of to close, as
// taskkill without /f does.
void askToClose(DWORD processId);

// Ends `process` at once and waits, a bounded time, until it has ended.
void endForSure(HANDLE process);

}  // namespace rvz
