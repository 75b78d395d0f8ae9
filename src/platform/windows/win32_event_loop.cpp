#include "platform/windows/win32_event_loop.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "common/failures.h"
#include "platform/windows/win32_failure.h"

namespace rvz {

Win32EventLoop::Win32EventLoop(const std::wstring& title)
    : wakeEvent_(CreateEventW(nullptr, FALSE, FALSE, nullptr)),
      socketEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      windowClass_(kLoopWindowClass, &Win32EventLoop::windowProcedure) {
  if (!wakeEvent_.valid() || !socketEvent_.valid()) throw win32Failure("CreateEventW");
  window_ = UniqueWindow(CreateWindowExW(0, kLoopWindowClass, title.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE,
                                         nullptr, GetModuleHandleW(nullptr), this));
  if (!window_) throw win32Failure("CreateWindowExW (event loop)");
}

LRESULT CALLBACK Win32EventLoop::windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* loop = reinterpret_cast<Win32EventLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (loop != nullptr) {
    switch (message) {
      case kActivateMessage:
        if (loop->activate_) loop->activate_();
        return 0;
      case kInstanceQuestion:
        return kInstanceAnswer;
      case WM_CLOSE:
        // Whoever sends it wants the program to end; the default would
        // destroy the loop's window and leave the program unreachable.
        loop->requestTermination();
        return 0;
      default:
        break;
    }
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

Instant Win32EventLoop::now() {
  return std::chrono::duration_cast<Instant>(std::chrono::steady_clock::now().time_since_epoch());
}

Timer Win32EventLoop::startTimer(Milliseconds interval, std::function<void()> onTick) {
  return Timer(this, timers_.add(now(), interval, std::move(onTick)));
}

void Win32EventLoop::stopTimer(unsigned id) { timers_.remove(id); }

void Win32EventLoop::quit(QuitReason reason) {
  if (reason != QuitReason::HandlerFailure) stopRequested_ = true;
  if (!quit_) quitReason_ = reason;
  quit_ = true;
  // A copy: the observer may replace itself.
  if (const auto observer = quitObserver_) observer();
}

void Win32EventLoop::wake() { SetEvent(wakeEvent_.get()); }

void Win32EventLoop::onActivate(std::function<void()> activate) { activate_ = std::move(activate); }

void Win32EventLoop::onQuit(std::function<void()> quit) { quitObserver_ = std::move(quit); }

bool Win32EventLoop::deliverPending() {
  bool handled = false;
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
    handled = true;
    if (message.message == WM_QUIT) {
      requestTermination();
      break;
    }
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (deliverReadySockets()) handled = true;
  if (timers_.runDue(now())) {
    handled = true;
    if (timers_.failure()) quit(QuitReason::HandlerFailure);
  }
  return handled;
}

bool Win32EventLoop::quitRequested() const { return quit_ || stopWaiting(); }

bool Win32EventLoop::stopRequested() const { return stopRequested_ || stopWaiting(); }

bool Win32EventLoop::stopWaiting() const {
  // A message sent from another thread can only be received by handling it:
  // this handles those alone, whose handlers only note a request to end or
  // answer the sender, and leaves every posted and input message queued.
  MSG waiting;
  PeekMessageW(&waiting, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD | PM_QS_SENDMESSAGE);
  if (stopRequested_) return true;
  constexpr UINT kLookOnly = PM_NOREMOVE | PM_NOYIELD | PM_QS_POSTMESSAGE;
  if (PeekMessageW(&waiting, nullptr, WM_CLOSE, WM_CLOSE, kLookOnly) != FALSE ||
      PeekMessageW(&waiting, nullptr, WM_QUIT, WM_QUIT, kLookOnly) != FALSE) {
    return true;
  }
  // The close of the system menu, as a window manager's close arrives under
  // Wine; only the first such command is looked at.
  return PeekMessageW(&waiting, nullptr, WM_SYSCOMMAND, WM_SYSCOMMAND, kLookOnly) != FALSE &&
         (waiting.wParam & 0xFFF0) == SC_CLOSE;
}

void Win32EventLoop::waitUntil(const std::function<bool()>& done, std::optional<Instant> deadline) {
  while (!quit_ && !done() && !(deadline && now() >= *deadline)) {
    if (deliverPending() || quit_) continue;
    sleepUntilSomething(deadline);
  }
}

void Win32EventLoop::sleepUntilSomething(std::optional<Instant> deadline) {
  std::optional<Instant> wakeUp = timers_.nextDue();
  if (deadline && (!wakeUp || *deadline < *wakeUp)) wakeUp = deadline;
  DWORD timeoutMs = INFINITE;
  if (wakeUp) {
    // Rounded up: waking a fraction early would find nothing due and spin.
    const auto left = std::chrono::ceil<Milliseconds>(*wakeUp - now()).count();
    timeoutMs = left <= 0 ? 0 : static_cast<DWORD>(std::min<long long>(left, 24LL * 3600 * 1000));
  }
  std::vector<HANDLE> handles{wakeEvent_.get()};
  if (!sockets_.empty()) handles.push_back(socketEvent_.get());
  // MWMO_INPUTAVAILABLE: a message that arrived after the last look is enough
  // to wake, even if a look at the queue has already seen it.
  if (MsgWaitForMultipleObjectsEx(static_cast<DWORD>(handles.size()), handles.data(), timeoutMs, QS_ALLINPUT,
                                  MWMO_INPUTAVAILABLE) == WAIT_FAILED) {
    throw win32Failure("MsgWaitForMultipleObjectsEx");
  }
}

}  // namespace rvz
