#include "platform/windows/win32_process.h"

#include <windows.h>

#include "common/failures.h"
#include "platform/windows/win32_event_loop.h"
#include "platform/windows/win32_failure.h"
#include "platform/windows/win32_unicode.h"

namespace rvz {
namespace {

bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// How long a window that looks like a running instance's has to answer.
constexpr UINT kAnswerWaitMs = 5000;

}  // namespace

std::wstring argumentTextOf(std::wstring_view commandLine) {
  std::size_t end = 0;
  if (!commandLine.empty() && commandLine.front() == L'"') {
    // A quoted name has no escapes: it runs to the next quote, or to the
    // end of the line when that quote is missing.
    const std::size_t closing = commandLine.find(L'"', 1);
    end = closing == std::wstring_view::npos ? commandLine.size() : closing + 1;
  } else {
    while (end < commandLine.size() && !isBlank(commandLine[end])) ++end;
  }
  while (end < commandLine.size() && isBlank(commandLine[end])) ++end;
  return std::wstring(commandLine.substr(end));
}

Win32Process::Win32Process(const std::string& applicationTitle)
    : applicationTitle_(toWide(applicationTitle)) {}

bool Win32Process::anotherInstanceRunning() {
  if (instanceMutex_.valid()) return false;
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, kInstanceMutexName));
  const DWORD error = GetLastError();
  // Another user's object of that name in our session, made with rights we
  // lack, is taken just the same.
  if (!mutex.valid() && error != ERROR_ACCESS_DENIED) throw win32Failure("CreateMutexW", error);
  if (mutex.valid() && error != ERROR_ALREADY_EXISTS) {
    instanceMutex_ = std::move(mutex);
    return false;
  }
  // Held by our running instance, or by something that only holds the name:
  // then this start is the instance, without the guard.
  runningInstances_ = instanceWindowsAnswering(applicationTitle_);
  return !runningInstances_.empty();
}

std::vector<HWND> instanceWindowsAnswering(const std::wstring& applicationTitle) {
  // Our own event loop's window has the same class and title: skip it. Any
  // other that answers may be a start as new as ours, about to end the same
  // way: each is kept, so that the running instance is among them.
  const DWORD self = GetCurrentProcessId();
  std::vector<HWND> answered;
  HWND found = nullptr;
  while ((found = FindWindowExW(HWND_MESSAGE, found, kLoopWindowClass, applicationTitle.c_str())) !=
         nullptr) {
    DWORD owner = 0;
    GetWindowThreadProcessId(found, &owner);
    if (owner == self) continue;
    // NOTE: a running instance answers between two slide frames at the
    // latest; a window that does not answer in time is not taken for one.
    DWORD_PTR answer = 0;
    if (SendMessageTimeoutW(found, kInstanceQuestion, 0, 0, SMTO_NORMAL, kAnswerWaitMs, &answer) != 0 &&
        static_cast<LRESULT>(answer) == kInstanceAnswer) {
      answered.push_back(found);
    }
  }
  return answered;
}

void Win32Process::activateRunningInstance() {
  bool asked = false;
  for (const HWND window : runningInstances_) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // We were just started, so the desktop lets us hand the foreground on.
    AllowSetForegroundWindow(owner);
    if (PostMessageW(window, kActivateMessage, 0, 0) != FALSE) asked = true;
  }
  if (!asked) throw InstanceGuardFailure("the running instance's window was not found");
}

std::string Win32Process::argumentText() { return toUtf8(argumentTextOf(GetCommandLineW())); }

std::wstring programFileFolder() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) throw win32Failure("GetModuleFileNameW");
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // Cut off: try again with room to spare.
    path.resize(path.size() * 2);
  }
  const std::size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

std::string Win32Process::programFolder() { return toUtf8(programFileFolder()); }

}  // namespace rvz
