#include "fake_platform.h"

#include <algorithm>

#include "common/failures.h"

namespace rvz::fake {

void FakeEventLoop::advance(Milliseconds span) {
  const Instant target = now_ + span;
  for (auto due = timers_.nextDue(); due && *due <= target; due = timers_.nextDue()) {
    now_ = std::max(now_, *due);
    timers_.runDue(now_);
  }
  now_ = target;
}

Timer FakeEventLoop::startTimer(Milliseconds interval, std::function<void()> onTick) {
  ++runningTimers;
  return Timer(this, timers_.add(now_, interval, std::move(onTick)));
}

void FakeEventLoop::stopTimer(unsigned id) {
  --runningTimers;
  timers_.remove(id);
}

void FakeEventLoop::deliverPendingEvents() {
  ++deliveries;
  timers_.runDue(now_);
}

void FakeEventLoop::waitForEvents(std::optional<Instant> deadline) {
  ++deliveries;
  std::optional<Instant> wake = timers_.nextDue();
  if (deadline && (!wake || *deadline < *wake)) wake = deadline;
  // Nothing could ever wake a real wait: end the run instead of hanging.
  if (!wake || (endAt && *wake > *endAt)) {
    quit_ = true;
    return;
  }
  now_ = std::max(now_, *wake);
  timers_.runDue(now_);
}

class FakeWindow : public Window {
 public:
  FakeWindow(std::shared_ptr<WindowRecord> record, std::vector<std::string>& log)
      : record_(std::move(record)),
        log_(log),
        back_(record_->spec.width, record_->spec.height, record_->spec.background) {}
  ~FakeWindow() override {
    record_->open = false;
    log_.push_back("close:" + record_->spec.title);
  }

  BackImage& backImage() override { return back_; }
  void present() override {
    record_->changedRows.push_back(back_.takeChanged());
    record_->frames.push_back(back_.pixels());
  }
  void focus() override { ++record_->focusCount; }
  void setPointer(Pointer pointer) override { record_->pointer = pointer; }
  void raise() override { ++record_->raiseCount; }

 private:
  std::shared_ptr<WindowRecord> record_;
  std::vector<std::string>& log_;
  BackImage back_;
};

std::unique_ptr<Window> FakeWindowSystem::showWindow(const WindowSpec& spec) {
  auto record = std::make_shared<WindowRecord>();
  record->spec = spec;
  windows.push_back(record);
  log_.push_back("show:" + spec.title);
  return std::make_unique<FakeWindow>(record, log_);
}

void FakeWindowSystem::messageBox(std::string_view text) {
  messages.emplace_back(text);
  log_.push_back("message:" + std::string(text));
}

std::shared_ptr<WindowRecord> FakeWindowSystem::find(const std::string& title) const {
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if ((*it)->spec.title == title) return *it;
  }
  return nullptr;
}

std::string FakeHttp::openUrl(const std::string& url) {
  urls.push_back(url);
  log_.push_back("get:" + url);
  if (!respond) throw FetchFailure("Cannot connect to the server");
  return respond(url);
}

void FakeProcess::activateRunningInstance() {
  ++activations;
  log_.push_back("activate");
  if (activationFails) throw PlatformFailure("The running instance cannot be activated");
}

}  // namespace rvz::fake
