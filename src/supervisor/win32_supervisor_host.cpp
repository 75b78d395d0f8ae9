#include "supervisor/win32_supervisor_host.h"

#include <chrono>
#include <utility>
#include <vector>

#include "common/settings.h"
#include "platform/windows/win32_failure.h"
#include "platform/windows/win32_process.h"
#include "platform/windows/win32_unicode.h"

namespace rvz {
namespace {

using Clock = std::chrono::steady_clock;

constexpr wchar_t kWindowClass[] = L"Morvelto.Ruvuzavizer.Supervisor";
// The status a program ended for sure is given, as taskkill /f gives it.
constexpr UINT kEndedForSureStatus = 1;
// How long a process ended for sure may take to go.
constexpr DWORD kEndedForSureWaitMs = 10000;

// Returning TRUE keeps the enumeration going, so a process with several top-level windows has each
// of them asked. The message is posted, not sent, so a program that hangs cannot block us.
BOOL CALLBACK closeWindowOf(HWND window, LPARAM processId) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(processId)) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

struct WindowsOf {
  DWORD processId;
  std::vector<HWND> found;
};

BOOL CALLBACK collectWindowOf(HWND window, LPARAM search) {
  auto& windows = *reinterpret_cast<WindowsOf*>(search);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == windows.processId) windows.found.push_back(window);
  return TRUE;
}

// The top-level and message-only windows of `processId`: the program has
// its event loop's message-only window from its start, before any other.
std::vector<HWND> windowsOf(DWORD processId) {
  WindowsOf windows{processId, {}};
  EnumWindows(collectWindowOf, reinterpret_cast<LPARAM>(&windows));
  HWND found = nullptr;
  while ((found = FindWindowExW(HWND_MESSAGE, found, nullptr, nullptr)) != nullptr) {
    collectWindowOf(found, reinterpret_cast<LPARAM>(&windows));
  }
  return windows.found;
}

// The standard handles go on to the program, so that its journal lines
// reach where ours go.
bool passOnStandardHandles(STARTUPINFOW& startup) {
  HANDLE* const targets[] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
  const DWORD sources[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    HANDLE handle = GetStdHandle(sources[i]);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    if (SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT) == FALSE) continue;
    *targets[i] = handle;
    any = true;
  }
  // The flag makes the three fields count; a handle skipped above stays null in them. It also
  // requires that the child inherits handles, which is why the caller passes the result on to
  // CreateProcessW.
  if (any) startup.dwFlags |= STARTF_USESTDHANDLES;
  return any;
}

DWORD millisecondsUntil(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<Milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
}

}  // namespace

void askToClose(DWORD processId) { EnumWindows(closeWindowOf, static_cast<LPARAM>(processId)); }

void endForSure(HANDLE process) {
  // NOTE: fails when the process has just ended by itself; the wait tells.
  TerminateProcess(process, kEndedForSureStatus);
  WaitForSingleObject(process, kEndedForSureWaitMs);
}

// `program_` is declared before `commandLine_` and so is already filled when the quoted path is
// built from it. The quotes keep a path with spaces one argument. The window class must be
// registered before the body creates a window of it.
Win32SupervisorHost::Win32SupervisorHost(std::wstring program, const std::wstring& arguments)
    : program_(std::move(program)),
      commandLine_(L"\"" + program_ + L"\""),
      windowClass_(kWindowClass, windowProcedure) {
  if (!arguments.empty()) commandLine_ += L" " + arguments;
  // Top-level, so that taskkill and the session's end find it; never shown.
  window_ = UniqueWindow(CreateWindowExW(0, kWindowClass, L"Morvelto Ruvuzavizer supervisor", WS_OVERLAPPED,
                                         0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
  if (!window_) throw win32Failure("CreateWindowExW");
  // Messages sent during CreateWindowExW arrive before this pointer is set, hence the null checks
  // in windowProcedure.
  SetWindowLongPtrW(window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

LRESULT CALLBACK Win32SupervisorHost::windowProcedure(HWND window, UINT message, WPARAM wParam,
                                                      LPARAM lParam) {
  auto* host = reinterpret_cast<Win32SupervisorHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_CLOSE:
      // Not destroyed here: we end once the program has.
      if (host != nullptr) host->stopRequested_ = true;
      return 0;
    // Only agrees to the session's end, which another program may still refuse; the stop waits for
    // WM_ENDSESSION with a true `wParam`.
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_ENDSESSION:
      // The program gets the session's end too and ends by itself; it is
      // not started again, whatever its status.
      if (wParam != FALSE && host != nullptr) host->stopRequested_ = true;
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

bool Win32SupervisorHost::deliverMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
    // WM_QUIT belongs to no window, so dispatching it would never reach windowProcedure; the stop
    // is noted here and the queue is emptied all the same.
    if (message.message == WM_QUIT) {
      stopRequested_ = true;
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return stopRequested_;
}

Instant Win32SupervisorHost::now() const {
  return std::chrono::duration_cast<Instant>(Clock::now().time_since_epoch());
}

bool Win32SupervisorHost::watchRunningProgram() {
  for (const HWND window : instanceWindowsAnswering(toWide(kApplicationTitle))) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    UniqueHandle process(
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, owner));
    if (!process.valid()) continue;
    process_ = std::move(process);
    processId_ = owner;
    return true;
  }
  return false;
}

std::optional<std::string> Win32SupervisorHost::startProgram() {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  const bool inherit = passOnStandardHandles(startup);
  // CreateProcessW may write into the command line.
  std::wstring commandLine = commandLine_;
  PROCESS_INFORMATION started{};
  if (CreateProcessW(program_.c_str(), commandLine.data(), nullptr, nullptr, inherit ? TRUE : FALSE, 0,
                     nullptr, nullptr, &startup, &started) == FALSE) {
    return win32Failure("CreateProcessW").what();
  }
  process_ = UniqueHandle(started.hProcess);
  const UniqueHandle thread(started.hThread);
  processId_ = started.dwProcessId;
  return std::nullopt;
}

ProgramWait Win32SupervisorHost::waitForProgram(Milliseconds timeout) {
  const Clock::time_point deadline = Clock::now() + timeout;
  HANDLE waited = process_.get();
  for (;;) {
    if (WaitForSingleObject(waited, 0) == WAIT_OBJECT_0) return ProgramWait::Ended;
    if (deliverMessages() && !stopTold_) {
      stopTold_ = true;
      return ProgramWait::StopRequested;
    }
    const DWORD left = millisecondsUntil(deadline);
    if (left == 0) return ProgramWait::TimedOut;
    const DWORD woke = MsgWaitForMultipleObjects(1, &waited, FALSE, left, QS_ALLINPUT);
    if (woke == WAIT_FAILED) throw win32Failure("MsgWaitForMultipleObjects");
  }
}

std::uint32_t Win32SupervisorHost::exitStatus() const {
  DWORD status = 0;
  if (GetExitCodeProcess(process_.get(), &status) == FALSE) throw win32Failure("GetExitCodeProcess");
  return status;
}

bool Win32SupervisorHost::programAnswers(Milliseconds bound) {
  // All of the program's windows are its one thread's: the first that is
  // still there tells.
  for (const HWND window : windowsOf(processId_)) {
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                            static_cast<UINT>(bound.count()), &answer) != 0) {
      return true;
    }
    if (IsWindow(window) != FALSE) return false;
  }
  return false;
}

void Win32SupervisorHost::askProgramToEnd() { askToClose(processId_); }

void Win32SupervisorHost::endProgramForSure() { endForSure(process_.get()); }

bool Win32SupervisorHost::waitUnlessStopped(Milliseconds delay) {
  const Clock::time_point deadline = Clock::now() + delay;
  while (!deliverMessages()) {
    const DWORD left = millisecondsUntil(deadline);
    if (left == 0) return true;
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, left, QS_ALLINPUT) == WAIT_FAILED) {
      throw win32Failure("MsgWaitForMultipleObjects");
    }
  }
  return false;
}

}  // namespace rvz
