#pragma once

#include <winsock2.h>
// After winsock2.h, which must come first.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/event_loop.h"
#include "platform/socket_watching.h"
#include "platform/windows/win32_handle.h"
#include "platform/windows/win32_window_owners.h"
#include "timing/timer_queue.h"

namespace rvz {

// The class name of the loop's message-only window. A second start finds the
// running instance by it (with the application title as the window's text)
// and posts it kActivateMessage.
inline constexpr wchar_t kLoopWindowClass[] = L"RuvuzavizerEventLoop";

// Posted to the loop's window: bring the program to the front.
inline constexpr UINT kActivateMessage = WM_APP + 1;

// Sent to a window of the loop's class and title: the loop's window answers
// kInstanceAnswer, which tells a running program of ours from a window that
// only looks like its own.
inline constexpr UINT kInstanceQuestion = WM_APP + 2;
inline constexpr LRESULT kInstanceAnswer = 0x52565A31;

// The message loop of the user-interface thread. Timers live on the shared
// TimerQueue, so the missed-tick rule and the one failure boundary for tick
// handlers are the same as on every other platform; ticks run only inside
// waitUntil, never from a modal loop of the system's (a message box). Waits
// sleep in MsgWaitForMultipleObjectsEx until a message arrives, a watched
// socket has news, the next tick falls due, the deadline passes or another
// thread calls wake(): no polling.
// WM_QUIT asks the program to end (the windows handle WM_CLOSE and
// WM_ENDSESSION).
class Win32EventLoop : public EventLoop, public SocketWatching {
 public:
  // Creates the loop's message-only window, titled `title`; throws
  // PlatformFailure when that fails. Construct it on the user-interface
  // thread: that thread's messages are the ones delivered.
  explicit Win32EventLoop(const std::wstring& title);
  Win32EventLoop(const Win32EventLoop&) = delete;
  Win32EventLoop& operator=(const Win32EventLoop&) = delete;

  Instant now() override;
  Timer startTimer(Milliseconds interval, std::function<void()> onTick) override;
  // Every wait, nested ones too, delivers the watched sockets' readiness
  // (win32_socket_watch.cpp).
  std::unique_ptr<SocketWatch> watchSocket(NativeSocket socket, SocketReadiness wanted,
                                           std::function<void(SocketReadiness)> onReady) override;
  void waitUntil(const std::function<bool()>& done, std::optional<Instant> deadline) override;
  // Both also true while a close or quit message waits in the queue, posted
  // or sent by another thread, so that code that reads no messages (a slide
  // of many frames, the return from a message box) sees it.
  bool quitRequested() const override;
  bool stopRequested() const override;
  void requestQuit() override { quit(QuitReason::ClosedFromOutside); }
  QuitReason quitReason() const override { return quitReason_; }
  std::exception_ptr tickFailure() const override { return timers_.failure(); }

  // Safe from any thread: makes the current or next wait on the
  // user-interface thread wake and test its condition again. Whatever the
  // condition reads must be published before the call (under a mutex, or in
  // an atomic).
  void wake();

  // Asks the program to end because the system wants it to (the session
  // ends, WM_QUIT).
  void requestTermination() { quit(QuitReason::TerminationRequest); }

  // What a second start of the program (kActivateMessage) does.
  void onActivate(std::function<void()> activate);

  // Runs on the user-interface thread whenever the program is asked to end,
  // also from inside a modal loop of the system's (so a message box can
  // close); an empty function removes it.
  void onQuit(std::function<void()> quit);

  // Handles every pending message, ready socket and due tick without
  // sleeping; true when it handled anything.
  bool deliverPending();

 private:
  friend class Win32SocketWatch;

  struct WatchedSocket {
    unsigned id;
    SOCKET socket;
    SocketReadiness wanted;
    std::function<void(SocketReadiness)> onReady;
  };

  static LRESULT CALLBACK windowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // Runs the handlers of the watched sockets that are ready for what they
  // are watched for; true when it ran any.
  bool deliverReadySockets();
  WatchedSocket* findSocket(unsigned id);
  void stopSocketWatch(unsigned id);
  void stopTimer(unsigned id) override;
  void quit(QuitReason reason);
  // Whether a request to end has come or waits in the queue.
  bool stopWaiting() const;
  // Sleeps until a message, a wake, news of a watched socket, the next tick
  // or `deadline`.
  void sleepUntilSomething(std::optional<Instant> deadline);

  UniqueHandle wakeEvent_;
  // Set by every watched socket's network events: it only ends a sleep,
  // what the sockets are ready for is asked of them afterwards.
  UniqueHandle socketEvent_;
  std::vector<WatchedSocket> sockets_;
  unsigned nextSocketId_ = 1;
  RegisteredWindowClass windowClass_;
  // After its class: destroyed before the class goes.
  UniqueWindow window_;
  TimerQueue timers_;
  std::function<void()> activate_;
  std::function<void()> quitObserver_;
  bool quit_ = false;
  bool stopRequested_ = false;
  QuitReason quitReason_ = QuitReason::NotRequested;
};

}  // namespace rvz
