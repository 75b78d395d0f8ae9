#include "platform/linux/linux_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/failures.h"
#include "platform/linux/unique_fd.h"
#include "scoped_env.h"
#include "temp_folder.h"

namespace rvz {
namespace {

struct ArgumentCase {
  std::vector<std::string> arguments;  // after the program's name
  std::string text;
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter of a
// failing test.
void PrintTo(const ArgumentCase& c, std::ostream* os) {
  for (const auto& argument : c.arguments) *os << '"' << argument << "\" ";
  *os << "-> \"" << c.text << '"';
}

class ArgumentText : public testing::TestWithParam<ArgumentCase> {};

// The pointers lead into the given strings, so the vector must outlive the result and stay
// unchanged. The closing null pointer matches what main receives and is not counted in argc.
std::vector<char*> argvOf(std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  return argv;
}

TEST_P(ArgumentText, JoinsWithSingleBlanksWithoutLeadingBlanks) {
  std::vector<std::string> arguments = {"ruvuzavizer"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  std::vector<char*> argv = argvOf(arguments);
  const int argc = static_cast<int>(arguments.size());
  EXPECT_EQ(argumentTextFrom(argc, argv.data()), GetParam().text);
  EXPECT_EQ(LinuxProcess(argc, argv.data()).argumentText(), GetParam().text);
}

// Blanks come off the front of the joined text only. {"", "12", "0"} joins to " 12 0" and loses
// its first blank, while {"12", "1", ""} keeps the blank that was put before the empty last
// argument.
INSTANTIATE_TEST_SUITE_P(
    Table, ArgumentText,
    testing::Values(ArgumentCase{{}, ""}, ArgumentCase{{""}, ""}, ArgumentCase{{"", ""}, ""},
                    ArgumentCase{{"   "}, ""}, ArgumentCase{{"12"}, "12"}, ArgumentCase{{"12", "0"}, "12 0"},
                    ArgumentCase{{"12", "1", ""}, "12 1 "}, ArgumentCase{{"12 ", "1"}, "12  1"},
                    ArgumentCase{{"12", "", "1"}, "12  1"}, ArgumentCase{{" 12", "0"}, "12 0"},
                    ArgumentCase{{"", "12", "0"}, "12 0"}, ArgumentCase{{"12 0"}, "12 0"},
                    ArgumentCase{{"12", "0", "x", "y"}, "12 0 x y"},
                    ArgumentCase{{"12", "1", "http://127.0.0.1:8080/a/"}, "12 1 http://127.0.0.1:8080/a/"},
                    ArgumentCase{{"-3", "-1"}, "-3 -1"}));

// A forked copy of this test process that runs `body` and ends with its
// result; it is killed and reaped when the object goes.
class Child {
 public:
  // The pipe is made before the fork so that both sides have it. The parent's write end closes
  // when the constructor returns, so a child that dies without reporting shows up as end of file
  // in awaitReady instead of a long wait.
  explicit Child(const std::function<int(int readyFd)>& body) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ready_ = UniqueFd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    pid_ = fork();
    // _exit ends the copy here, without running the destructors and exit handlers it inherited
    // from the test process.
    if (pid_ == 0) _exit(body(writeEnd.get()));
  }
  ~Child() {
    // A child already reaped by wait() is left alone, because its process id may belong to another
    // process by now.
    if (!status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  // What the child wrote once it was ready, read within a few seconds.
  std::string awaitReady() {
    std::string text;
    pollfd ready{ready_.get(), POLLIN, 0};
    while (text.empty() || text.back() != '\n') {
      // The limit of ten seconds holds for one wait, not for the whole line. On a timeout, end of
      // file or error the caller gets what has come so far, possibly nothing, so callers compare
      // or check the text.
      if (poll(&ready, 1, 10000) != 1) return text;
      char buffer[64];
      const ssize_t n = read(ready_.get(), buffer, sizeof buffer);
      if (n <= 0) return text;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

  // The exit code, or 128 + the signal that ended the child.
  int wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // A child killed by SIGKILL, signal 9, gives 137, which the small codes returned by the test
    // bodies cannot be mistaken for.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return *status_;
  }

  int kill9() {
    kill(pid_, SIGKILL);
    return wait();
  }

 private:
  pid_t pid_ = -1;
  UniqueFd ready_;
  std::optional<int> status_;
};

// The line feed tells awaitReady that the text is complete, and makes even an empty report visible
// as "\n". A failed write ends the calling process, so this belongs in a child.
void tellReady(int fd, const std::string& text = "") {
  const std::string line = text + "\n";
  if (write(fd, line.data(), line.size()) < 0) _exit(99);
}

// Each test gets a runtime folder of its own, so its lock meets no other.
class InstanceLock : public testing::Test {
 protected:
  static LinuxProcess process() {
    static char name[] = "ruvuzavizer";
    static char* argv[] = {name, nullptr};
    return LinuxProcess(1, argv);
  }

  std::filesystem::path lockFile() const { return runtime_.path() / "ruvuzavizer.lock"; }

  test::TempFolder runtime_;
  // Must stay below runtime_: members are initialised in the order of their declaration, and this
  // one needs the folder's path.
  test::ScopedEnv runtimeVariable_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

TEST_F(InstanceLock, FirstInstanceTakesTheLockAndLeavesItsProcessId) {
  LinuxProcess first = process();
  EXPECT_FALSE(first.anotherInstanceRunning());
  EXPECT_FALSE(first.anotherInstanceRunning());
  std::ifstream file(lockFile());
  std::stringstream content;
  content << file.rdbuf();
  EXPECT_EQ(content.str(), std::to_string(getpid()) + "\n");
}

TEST_F(InstanceLock, AnotherProcessSeesTheRunningInstance) {
  LinuxProcess first = process();
  ASSERT_FALSE(first.anotherInstanceRunning());
  Child second([](int) { return process().anotherInstanceRunning() ? 1 : 0; });
  EXPECT_EQ(second.wait(), 1);
}

TEST_F(InstanceLock, LockOfAKilledInstanceIsFreeAgain) {
  Child holder([](int ready) {
    LinuxProcess first = process();
    if (first.anotherInstanceRunning()) return 1;
    tellReady(ready);
    pause();
    return 0;
  });
  ASSERT_EQ(holder.awaitReady(), "\n");
  EXPECT_TRUE(process().anotherInstanceRunning());
  EXPECT_EQ(holder.kill9(), 128 + SIGKILL);
  LinuxProcess next = process();
  EXPECT_FALSE(next.anotherInstanceRunning());
}

TEST_F(InstanceLock, ForkedHelperOfAKilledInstanceDoesNotKeepTheLock) {
  // The message box helper is forked without exec and may outlive its parent.
  Child holder([](int ready) {
    LinuxProcess first = process();
    if (first.anotherInstanceRunning()) return 1;
    // The helper reports itself: by then the fork handlers have run in it.
    if (fork() == 0) {
      tellReady(ready, std::to_string(getpid()));
      pause();
      _exit(0);
    }
    pause();
    return 0;
  });
  const std::string helper = holder.awaitReady();
  ASSERT_FALSE(helper.empty());
  const pid_t helperPid = std::stoi(helper);
  EXPECT_EQ(holder.kill9(), 128 + SIGKILL);
  ASSERT_EQ(kill(helperPid, 0), 0) << "the helper should still run";
  LinuxProcess next = process();
  EXPECT_FALSE(next.anotherInstanceRunning());
  kill(helperPid, SIGKILL);
}

TEST_F(InstanceLock, ActivationSignalsTheRunningInstance) {
  Child holder([](int ready) {
    sigset_t usr1;
    sigemptyset(&usr1);
    sigaddset(&usr1, SIGUSR1);
    sigprocmask(SIG_BLOCK, &usr1, nullptr);
    LinuxProcess first = process();
    if (first.anotherInstanceRunning()) return 1;
    tellReady(ready);
    int signal = 0;
    sigwait(&usr1, &signal);
    return signal == SIGUSR1 ? 42 : 2;
  });
  ASSERT_EQ(holder.awaitReady(), "\n");
  LinuxProcess second = process();
  ASSERT_TRUE(second.anotherInstanceRunning());
  second.activateRunningInstance();
  EXPECT_EQ(holder.wait(), 42);
}

TEST_F(InstanceLock, ActivationWithoutAReachableInstanceFails) {
  for (const std::string content : {"", "not a number\n", "0\n", "-5\n", "999999999\n"}) {
    std::ofstream(lockFile()) << content;
    EXPECT_THROW(process().activateRunningInstance(), PlatformFailure) << '"' << content << '"';
  }
}

TEST(InstanceLockPath, UsesTheRuntimeFolderOnlyWhenItIsUsable) {
  const std::string fallback = "/tmp/ruvuzavizer-" + std::to_string(getuid()) + ".lock";
  test::TempFolder runtime;
  const std::optional<std::string> usable = runtime.path().string();
  const std::optional<std::string> missing = (runtime.path() / "missing").string();
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {usable, (runtime.path() / "ruvuzavizer.lock").string()},
      {missing, fallback},
      {"relative", fallback},
      {"", fallback},
      {std::nullopt, fallback}};
  for (const auto& [variable, path] : cases) {
    const test::ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", variable);
    EXPECT_EQ(instanceLockPath(), path) << variable.value_or("(unset)");
  }
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
  // The given name has no folder in it, so the expected result cannot be derived from the
  // arguments.
  static char name[] = "ruvuzavizer";
  static char* argv[] = {name, nullptr};
  LinuxProcess process(1, argv);
  const std::filesystem::path folder = process.programFolder();
  EXPECT_TRUE(folder.is_absolute());
  EXPECT_NE(folder.string().back(), '/');
  // The running program here is the test program, so its file must lie in the folder that was
  // found.
  EXPECT_TRUE(std::filesystem::exists(folder / "linux_tests")) << folder;
}

}  // namespace
}  // namespace rvz
