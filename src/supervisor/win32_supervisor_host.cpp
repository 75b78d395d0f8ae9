/*
 * Starts the program as a child process and waits for it while serving a hidden window's messages
 * on the same thread. The window procedure turns a close or a session end into `stopRequested_`,
 * which stays set from then on; both waits deliver messages and then look at it. After a stop,
 * runProgram still waits for the process to end, while waitUnlessStopped returns early. The host
 * must be used on the thread that constructed it, because a window's messages arrive in its
 * creator's queue.
 */
#include "supervisor/win32_supervisor_host.h"

#include <chrono>
#include <utility>

#include "platform/windows/win32_failure.h"
#include "platform/windows/win32_handle.h"

namespace rvz {
namespace {

constexpr wchar_t kWindowClass[] = L"Morvelto.Ruvuzavizer.Supervisor";
// While the program is being asked to end: how often the request is made
// again, for a program that had no window yet when first asked.
constexpr DWORD kCloseRepeatMs = 500;

// Returning TRUE keeps the enumeration going, so a process with several top-level windows has each
// of them asked. The message is posted, not sent, so a program that hangs cannot block us.
BOOL CALLBACK closeWindowOf(HWND window, LPARAM processId) {
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == static_cast<DWORD>(processId)) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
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

}  // namespace

void askToClose(DWORD processId) { EnumWindows(closeWindowOf, static_cast<LPARAM>(processId)); }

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

ProgramRun Win32SupervisorHost::runProgram() {
  using Clock = std::chrono::steady_clock;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  const bool inherit = passOnStandardHandles(startup);
  // CreateProcessW may write into the command line.
  std::wstring commandLine = commandLine_;
  PROCESS_INFORMATION started{};
  const Clock::time_point start = Clock::now();
  if (CreateProcessW(program_.c_str(), commandLine.data(), nullptr, nullptr, inherit ? TRUE : FALSE, 0,
                     nullptr, nullptr, &startup, &started) == FALSE) {
    ProgramRun run;
    run.end = ProgramRun::End::NotStarted;
    run.reason = win32Failure("CreateProcessW").what();
    return run;
  }
  const UniqueHandle process(started.hProcess);
  // Not used for waiting; held so that the handle is closed on each way out.
  const UniqueHandle thread(started.hThread);
  HANDLE waited = process.get();
  for (;;) {
    // Without a stop, only a message or the program's end needs to wake us. After one, the timeout
    // brings us round to ask again even when no message comes.
    const DWORD timeout = stopRequested_ ? kCloseRepeatMs : INFINITE;
    // Wakes for input that is new since the queue was last looked at, so deliverMessages has to
    // empty the queue; a message left there might not wake us.
    const DWORD woke = MsgWaitForMultipleObjects(1, &waited, FALSE, timeout, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) break;
    if (woke == WAIT_FAILED) throw win32Failure("MsgWaitForMultipleObjects");
    if (deliverMessages()) askToClose(started.dwProcessId);
  }
  ProgramRun run;
  run.ranFor = std::chrono::duration_cast<Instant>(Clock::now() - start);
  DWORD status = 0;
  if (GetExitCodeProcess(process.get(), &status) == FALSE) throw win32Failure("GetExitCodeProcess");
  run.exitStatus = status;
  // A stop outweighs the exit status, so even a crash while closing is reported as `Stopped`.
  run.end = stopRequested_ ? ProgramRun::End::Stopped : ProgramRun::End::Exited;
  return run;
}

bool Win32SupervisorHost::waitUnlessStopped(Milliseconds delay) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + delay;
  // Messages come first, so a stop already queued wins over a delay that has run out. Other
  // messages only start another round, with the time left measured against the fixed deadline.
  while (!deliverMessages()) {
    // Rounded up: 0.4 ms left waits 1 ms, where cutting it to 0 would end the wait early.
    const auto left = std::chrono::ceil<Milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return true;
    if (MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT) ==
        WAIT_FAILED) {
      throw win32Failure("MsgWaitForMultipleObjects");
    }
  }
  return false;
}

}  // namespace rvz
