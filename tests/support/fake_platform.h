#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "pixels/rect_copy.h"
#include "platform/platform.h"
#include "timing/timer_queue.h"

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
  // Moves the clock from one due tick to the next, as an idle thread would
  // sleep, until the wait is over.
  void waitUntil(const std::function<bool()>& done, std::optional<Instant> deadline) override;
  bool quitRequested() const override { return quit_; }
  bool stopRequested() const override { return stopRequested_; }
  void requestQuit() override { quit(QuitReason::ClosedFromOutside); }
  QuitReason quitReason() const override { return quitReason_; }
  // Asks the program to end as a termination signal would.
  void requestTermination() { quit(QuitReason::TerminationRequest); }
  std::exception_ptr tickFailure() const override { return timers_.failure(); }

  int deliveries = 0;  // rounds of delivery in waitUntil
  // A wait that would move the clock past this asks the program to end
  // instead, so that a test can run the event loop to a point in time.
  std::optional<Instant> endAt;
  int runningTimers = 0;

 private:
  void stopTimer(unsigned id) override;
  void runDue();
  void quit(QuitReason reason);

  std::vector<std::string>& log_;
  Instant now_{0};
  TimerQueue timers_;
  bool quit_ = false;
  bool stopRequested_ = false;
  QuitReason quitReason_ = QuitReason::NotRequested;
};

// What happened to one window, kept after the window is closed.
struct WindowRecord {
  WindowSpec spec;
  std::vector<Image> frames;         // the back image at every present
  std::vector<RowSpan> changedRows;  // the rows each present had to put on screen
  int uploads = 0;                   // pictures handed to the window
  Pointer pointer = Pointer::Default;
  int focusCount = 0;
  int raiseCount = 0;
  bool open = true;
  // Runs after every present, for a test to act in the middle of a slide.
  std::function<void()> onPresent;
};

class FakeWindowSystem : public WindowSystem {
 public:
  explicit FakeWindowSystem(std::vector<std::string>& log) : log_(log) {}

  Rect primaryScreen() const override { return screen; }
  Pixel systemColour(SystemColour colour) const override;
  std::unique_ptr<Window> showWindow(const WindowSpec& spec) override;
  void messageBox(std::string_view text, std::optional<Milliseconds> closeAfter) override;

  // The windows in the order they were shown.
  std::vector<std::shared_ptr<WindowRecord>> windows;
  std::vector<std::string> messages;
  // For each message, when it would close by itself.
  std::vector<std::optional<Milliseconds>> messageLifetimes;
  // Runs while a message is up, for a test to act on the box.
  std::function<void()> whileMessageShown;
  Rect screen{0, 0, 1920, 1080};
  // What a window manager would make of a window's size; by default the
  // size asked for.
  std::function<Size(Size)> clientSizeFor = [](Size asked) { return asked; };
  // The standard scheme; a test may change it to see which colour is used.
  std::map<SystemColour, Pixel> colours{{SystemColour::ButtonText, kBlack},
                                        {SystemColour::WindowText, kBlack},
                                        {SystemColour::ActiveCaptionText, kWhite}};

  // The record of the last window shown with this title, or null.
  std::shared_ptr<WindowRecord> find(const std::string& title) const;

 private:
  std::vector<std::string>& log_;
};

class FakeHttp : public HttpTransfer {
 public:
  FakeHttp(std::vector<std::string>& log, EventLoop& loop) : log_(log), loop_(loop) {}

  // The answer to a request, which may deliver events meanwhile as a real
  // fetch does; by default every request fails. A request during which the
  // program is asked to end is cancelled.
  std::function<std::string(const std::string& url)> respond;
  std::vector<std::string> urls;

  std::string openUrl(const std::string& url) override;

 private:
  std::vector<std::string>& log_;
  EventLoop& loop_;
};

// A folder tree in memory: files with their attributes, and folders.
class FakeFileSystem : public FileSystem {
 public:
  struct File {
    bool hidden;
    bool system;
  };

  // Adds a file (and its folder) at a full path.
  void addFile(const std::string& path, File attributes = {false, false});
  void addFolder(const std::string& path) { folders.insert(path.ends_with('/') ? path : path + '/'); }
  void remove(const std::string& path) { files.erase(path); }

  bool fileExists(const std::string& path) override;
  // Files and subfolders in byte order; subfolders are left out.
  std::vector<std::string> listFolderFiles(const std::string& folder) override;
  char pathSeparator() const override { return '/'; }

  std::map<std::string, File> files;
  std::set<std::string> folders;
  // A folder whose listing fails part-way.
  std::set<std::string> unreadable;
};

// Decoded pictures by path; any other path is undecodable, and loading
// one of `outOfMemory` runs short of memory.
class FakePictureLoader : public PictureLoader {
 public:
  Image loadPicture(const std::string& path, Size visible) override;

  std::map<std::string, Image> pictures;
  std::set<std::string> outOfMemory;
  std::vector<std::pair<std::string, Size>> loads;  // every call, in order
};

// Records every text drawn; draws nothing.
class FakeTextRenderer : public TextRenderer {
 public:
  struct Drawn {
    Rect box;
    std::string text;
    FontRequest font;
    Pixel colour;
  };

  void drawText(Image& target, Rect box, std::string_view text, const FontRequest& font,
                Pixel colour) override;

  std::vector<Drawn> drawn;
};

class FakeProcess : public ProcessServices {
 public:
  explicit FakeProcess(std::vector<std::string>& log) : log_(log) {}

  bool otherInstance = false;
  bool guardFails = false;  // the instance lock is not what it must be
  bool activationFails = false;
  int activations = 0;
  std::string arguments;
  std::string folder = "/opt/ruvuzavizer";

  bool anotherInstanceRunning() override;
  void activateRunningInstance() override;
  std::string argumentText() override { return arguments; }
  std::string programFolder() override { return folder; }
  void reportStarted() override { log_.push_back("started"); }

 private:
  std::vector<std::string>& log_;
};

// Keeps every line written, and beside it its priority.
class FakeJournal : public Journal {
 public:
  void writeLine(Priority priority, std::string_view line) override {
    lines.emplace_back(line);
    priorities.push_back(priority);
  }

  std::vector<std::string> lines;
  std::vector<Priority> priorities;
};

// The whole fake machine, with one log of what happened in order:
// "show:TITLE", "close:TITLE", "message:TEXT", "get:URL", "activate",
// "started".
struct FakePlatform {
  std::vector<std::string> log;
  FakeEventLoop loop{log};
  FakeWindowSystem windows{log};
  FakeHttp http{log, loop};
  FakeProcess process{log};
  FakeFileSystem files;
  FakePictureLoader pictures;
  FakeTextRenderer text;
  FakeJournal journal;
  Platform platform{windows, loop, http, process, files, pictures, text, journal};
};

}  // namespace rvz::fake
