/*
 * Stands in for the machine in tests: a clock moved by hand, windows, web requests, files,
 * pictures, text and processes kept in memory. Time moves only through the loop, where advance()
 * and waitUntil() step to each due tick and let runDue() deliver it, and a handler's failure ends
 * the run through quit(). Drawing gathers in a window's back image until present() copies it into
 * a record that outlives the window. Several fakes write to one log held by reference, which must
 * therefore outlive them and their windows.
 */
#include "fake_platform.h"

#include <algorithm>
#include <new>
#include <utility>

#include "common/failures.h"
#include "pixels/rect_copy.h"

namespace rvz::fake {

void FakeEventLoop::advance(Milliseconds span) {
  const Instant target = now_ + span;
  for (auto due = timers_.nextDue(); due && *due <= target && !timers_.failure(); due = timers_.nextDue()) {
    // A tick can be overdue after elapse(). With the clock at 500 and a tick due at 300, it runs
    // at 500, so time does not go back.
    now_ = std::max(now_, *due);
    runDue();
  }
  // Covers what is left of the span after the last tick, also when a failure ended the loop early.
  now_ = target;
}

void FakeEventLoop::runDue() {
  if (timers_.runDue(now_) && timers_.failure()) quit(QuitReason::HandlerFailure);
}

void FakeEventLoop::quit(QuitReason reason) {
  // A failed handler ends the loop without counting as a request to stop.
  if (reason != QuitReason::HandlerFailure) stopRequested_ = true;
  // The first reason stays: a termination request after a close from outside still reads as
  // ClosedFromOutside.
  if (!quit_) quitReason_ = reason;
  quit_ = true;
}

Timer FakeEventLoop::startTimer(Milliseconds interval, std::function<void()> onTick) {
  ++runningTimers;
  return Timer(this, timers_.add(now_, interval, std::move(onTick)));
}

void FakeEventLoop::stopTimer(unsigned id) {
  --runningTimers;
  timers_.remove(id);
}

void FakeEventLoop::waitUntil(const std::function<bool()>& done, std::optional<Instant> deadline) {
  while (!quit_ && !done() && !(deadline && now_ >= *deadline)) {
    ++deliveries;
    std::optional<Instant> wake = timers_.nextDue();
    // The earlier of tick and deadline wins. With a tick due at 500 and a deadline of 300 the
    // clock stops at 300, nothing is delivered and the loop ends.
    if (deadline && (!wake || *deadline < *wake)) wake = deadline;
    // Nothing could ever wake a real wait: end the run instead of hanging.
    if (!wake || (endAt && *wake > *endAt)) {
      // Set directly and not through quit(), so the reason stays NotRequested and stopRequested()
      // stays false.
      quit_ = true;
      return;
    }
    now_ = std::max(now_, *wake);
    runDue();
  }
}

// A copy of the pixels it was made from, as a window system keeps them.
struct FakePicture : WindowPicture {
  explicit FakePicture(Image p) : pixels(std::move(p)) {}
  Image pixels;
};

class FakeWindow : public Window {
 public:
  // The background is read through record_, since the parameter is already moved from; record_
  // must stay declared before back_. The first present reports the full height as changed, even
  // with nothing drawn.
  FakeWindow(std::shared_ptr<WindowRecord> record, std::vector<std::string>& log, Size client)
      : record_(std::move(record)),
        log_(log),
        client_(client),
        back_(client.width, client.height, record_->spec.background),
        changed_{0, client.height} {}
  ~FakeWindow() override {
    record_->open = false;
    log_.push_back("close:" + record_->spec.title);
  }

  Size clientSize() const override { return client_; }
  std::unique_ptr<WindowPicture> upload(const Image& pixels) override {
    ++record_->uploads;
    return std::make_unique<FakePicture>(pixels);
  }
  void bitBlt(int x, int y, int w, int h, const WindowPicture& picture) override {
    // A picture made by another kind of window throws std::bad_cast here.
    const Image& source = dynamic_cast<const FakePicture&>(picture).pixels;
    changed_ = changed_.united(copyRect(back_.row(0), back_.size(), x, y, w, h, source));
  }
  void present() override {
    // Takes the rows gathered since the last present and starts again from an empty span, so a
    // present without drawing records RowSpan{}.
    record_->changedRows.push_back(std::exchange(changed_, RowSpan{}));
    record_->frames.push_back(back_);
    // Called last, so the hook already finds this frame in the record.
    if (record_->onPresent) record_->onPresent();
  }
  void focus() override { ++record_->focusCount; }
  void setPointer(Pointer pointer) override { record_->pointer = pointer; }
  void raise() override { ++record_->raiseCount; }

 private:
  std::shared_ptr<WindowRecord> record_;
  std::vector<std::string>& log_;
  Size client_;
  Image back_;
  RowSpan changed_;
};

std::unique_ptr<Window> FakeWindowSystem::showWindow(const WindowSpec& spec) {
  auto record = std::make_shared<WindowRecord>();
  record->spec = spec;
  windows.push_back(record);
  log_.push_back("show:" + spec.title);
  return std::make_unique<FakeWindow>(record, log_, clientSizeFor({spec.place.width, spec.place.height}));
}

// A colour absent from the map throws std::out_of_range.
Pixel FakeWindowSystem::systemColour(SystemColour colour) const { return colours.at(colour); }

void FakeWindowSystem::messageBox(std::string_view text, std::optional<Milliseconds> closeAfter) {
  messages.emplace_back(text);
  messageLifetimes.push_back(closeAfter);
  log_.push_back("message:" + std::string(text));
  if (whileMessageShown) whileMessageShown();
}

std::shared_ptr<WindowRecord> FakeWindowSystem::find(const std::string& title) const {
  // Newest first, and closed windows are found too, because their records stay in the list.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
    if ((*it)->spec.title == title) return *it;
  }
  return nullptr;
}

std::string FakeHttp::openUrl(const std::string& url) {
  urls.push_back(url);
  log_.push_back("get:" + url);
  if (!respond) throw FetchFailure("Cannot connect to the server");
  std::string body = respond(url);
  // Checked after the answer, because respond may itself deliver the event that asks the program
  // to end; the body is then dropped.
  if (loop_.quitRequested()) throw Cancelled();
  return body;
}

void FakeFileSystem::addFile(const std::string& path, File attributes) {
  files[path] = attributes;
  const std::size_t slash = path.find_last_of('/');
  // The slash is kept, as listFolderFiles() matches folders by prefix: "/a/b.png" adds "/a/", but
  // not "/".
  if (slash != std::string::npos) folders.insert(path.substr(0, slash + 1));
}

bool FakeFileSystem::fileExists(const std::string& path) {
  const auto found = files.find(path);
  // Hidden and system files count as absent here, yet listFolderFiles() still names them.
  return found != files.end() && !found->second.hidden && !found->second.system;
}

std::vector<std::string> FakeFileSystem::listFolderFiles(const std::string& folder) {
  if (!folders.contains(folder) || unreadable.contains(folder)) {
    throw FolderFailure("Path not found: " + folder);
  }
  std::vector<std::string> names;
  for (const auto& [path, attributes] : files) {
    // For "/a/", the path "/a/x.png" gives "x.png", while "/a/b/y.png" is passed over for its
    // second slash.
    if (path.size() > folder.size() && path.starts_with(folder) &&
        path.find('/', folder.size()) == std::string::npos) {
      names.push_back(path.substr(folder.size()));
    }
  }
  return names;
}

Image FakePictureLoader::loadPicture(const std::string& path, Size visible) {
  loads.emplace_back(path, visible);
  // Tested before the lookup, so a path that is also in pictures still fails.
  if (outOfMemory.contains(path)) throw std::bad_alloc();
  const auto found = pictures.find(path);
  if (found == pictures.end()) throw DecodeFailure("Invalid picture: " + path);
  return topLeftPart(found->second, visible.width, visible.height);
}

void FakeTextRenderer::drawText(Image&, Rect box, std::string_view text, const FontRequest& font,
                                Pixel colour) {
  drawn.push_back({box, std::string(text), font, colour});
}

bool FakeProcess::anotherInstanceRunning() {
  if (guardFails) throw InstanceGuardFailure("The instance lock is a link");
  return otherInstance;
}

void FakeProcess::activateRunningInstance() {
  ++activations;
  log_.push_back("activate");
  if (activationFails) throw InstanceGuardFailure("The running instance cannot be activated");
}

}  // namespace rvz::fake
