#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/timer_queue.h"

namespace rvz::fake {

// A clock that moves only when the test says so, and the timers on it.
class FakeEventLoop : public EventLoop {
 public:
  explicit FakeEventLoop(std::vector<std::string>& log) : log_(log) {}

  // Moves the clock on, delivering every tick that falls due on the way, at
  // its time, as an idle thread would.
  void advance(Milliseconds span);
  // Moves the clock on without delivering anything, as a busy thread would.
  void elapse(Milliseconds span) { now_ += span; }

  Instant now() override { return now_; }
  Timer startTimer(Milliseconds interval, std::function<void()> onTick) override;
  void deliverPendingEvents() override;
  void waitForEvents(std::optional<Instant> deadline) override;
  std::vector<int> eventDescriptors() override { return {}; }
  std::optional<Instant> nextTimerDue() override { return timers_.nextDue(); }
  bool quitRequested() const override { return quit_; }
  void requestQuit() override { quit_ = true; }

  int deliveries = 0;  // calls of deliverPendingEvents and waitForEvents
  // A wait that would move the clock past this asks the program to end
  // instead, so that a test can run the event loop to a point in time.
  std::optional<Instant> endAt;
  int runningTimers = 0;

 private:
  void stopTimer(unsigned id) override;

  std::vector<std::string>& log_;
  Instant now_{0};
  TimerQueue timers_;
  bool quit_ = false;
};

// What happened to one window, kept after the window is closed.
struct WindowRecord {
  WindowSpec spec;
  std::vector<Image> frames;         // the back image at every present
  std::vector<RowSpan> changedRows;  // the rows each present had to upload
  Pointer pointer = Pointer::Default;
  int focusCount = 0;
  int raiseCount = 0;
  bool open = true;
};

class FakeWindowSystem : public WindowSystem {
 public:
  explicit FakeWindowSystem(std::vector<std::string>& log) : log_(log) {}

  Size primaryScreenSize() override { return screen; }
  std::unique_ptr<Window> showWindow(const WindowSpec& spec) override;
  void messageBox(std::string_view text) override;

  // The windows in the order they were shown.
  std::vector<std::shared_ptr<WindowRecord>> windows;
  std::vector<std::string> messages;
  Size screen{1920, 1080};

  // The record of the last window shown with this title, or null.
  std::shared_ptr<WindowRecord> find(const std::string& title) const;

 private:
  std::vector<std::string>& log_;
};

class FakeHttp : public HttpTransfer {
 public:
  explicit FakeHttp(std::vector<std::string>& log) : log_(log) {}

  // The answer to a request; by default every request fails.
  std::function<std::string(const std::string& url)> respond;
  std::vector<std::string> urls;

  std::string openUrl(const std::string& url) override;

 private:
  std::vector<std::string>& log_;
};

class FakeProcess : public ProcessServices {
 public:
  explicit FakeProcess(std::vector<std::string>& log) : log_(log) {}

  bool otherInstance = false;
  bool activationFails = false;
  int activations = 0;
  std::string arguments;
  std::string folder = "/opt/ruvuzavizer";

  bool anotherInstanceRunning() override { return otherInstance; }
  void activateRunningInstance() override;
  std::string argumentText() override { return arguments; }
  std::string programFolder() override { return folder; }

 private:
  std::vector<std::string>& log_;
};

// The whole fake machine, with one log of what happened in order:
// "show:TITLE", "close:TITLE", "message:TEXT", "get:URL", "activate".
struct FakePlatform {
  std::vector<std::string> log;
  FakeEventLoop loop{log};
  FakeWindowSystem windows{log};
  FakeHttp http{log};
  FakeProcess process{log};
  Platform platform{windows, loop, http, process};
};

}  // namespace rvz::fake
