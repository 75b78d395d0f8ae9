#include "platform/posix/posix_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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
#include "platform/posix/posix_event_loop.h"
#include "platform/posix/unique_fd.h"
#include "scoped_env.h"
#include "temp_folder.h"
#include "unix_socket.h"
#include "wait_for.h"

namespace rvz {
namespace {

struct ArgumentCase {
  std::vector<std::string> arguments;  // after the program's name
  std::string text;
};

void PrintTo(const ArgumentCase& c, std::ostream* os) {
  for (const auto& argument : c.arguments) *os << '"' << argument << "\" ";
  *os << "-> \"" << c.text << '"';
}

class ArgumentText : public testing::TestWithParam<ArgumentCase> {};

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
  EXPECT_EQ(PosixProcess(argc, argv.data()).argumentText(), GetParam().text);
}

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
  explicit Child(const std::function<int(int readyFd)>& body) {
    int ends[2];
    EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
    ready_ = UniqueFd(ends[0]);
    UniqueFd writeEnd(ends[1]);
    pid_ = fork();
    if (pid_ == 0) _exit(body(writeEnd.get()));
  }
  ~Child() {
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

void tellReady(int fd, const std::string& text = "") {
  const std::string line = text + "\n";
  if (write(fd, line.data(), line.size()) < 0) _exit(99);
}

PosixProcess process(std::chrono::milliseconds activationPatience = UnixActivationChannel::kDefaultPatience) {
  static char name[] = "ruvuzavizer";
  static char* argv[] = {name, nullptr};
  return PosixProcess(1, argv, activationPatience);
}

// A temporary folder as a session's runtime folder is: this user's alone.
class RuntimeFolder : public test::TempFolder {
 public:
  RuntimeFolder() { std::filesystem::permissions(path(), std::filesystem::perms::owner_all); }
};

// Each test gets a runtime folder of its own, so its lock meets no other.
class InstanceLock : public testing::Test {
 protected:
  std::filesystem::path folder() const { return runtime_.path() / "ruvuzavizer"; }
  std::filesystem::path socketFile() const { return folder() / "activation.socket"; }

  RuntimeFolder runtime_;
  test::ScopedEnv runtimeVariable_{"XDG_RUNTIME_DIR", runtime_.path().string()};
};

// The running instance's side in a child: takes the lock, tells the test,
// and ends with 42 once a second start has activated it (2 if none did).
int runUntilActivated(int ready) {
  PosixEventLoop loop;
  PosixProcess first = process();
  if (first.anotherInstanceRunning()) return 1;
  bool activated = false;
  first.onActivate(loop, [&] { activated = true; });
  if (ready >= 0) tellReady(ready);
  loop.waitUntil([&] { return activated; }, loop.now() + std::chrono::seconds(10));
  return activated ? 42 : 2;
}

TEST_F(InstanceLock, FirstInstanceTakesTheLockInAFolderOfItsOwn) {
  PosixProcess first = process();
  EXPECT_FALSE(first.anotherInstanceRunning());
  EXPECT_FALSE(first.anotherInstanceRunning());
  struct stat info;
  ASSERT_EQ(lstat(folder().c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 07777, 0700u);
  EXPECT_EQ(info.st_uid, geteuid());
  ASSERT_EQ(lstat(socketFile().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
}

TEST_F(InstanceLock, AnotherProcessSeesTheRunningInstance) {
  PosixProcess first = process();
  ASSERT_FALSE(first.anotherInstanceRunning());
  Child second([](int) { return process().anotherInstanceRunning() ? 1 : 0; });
  EXPECT_EQ(second.wait(), 1);
}

TEST_F(InstanceLock, LockOfAKilledInstanceIsFreeAgain) {
  Child holder([](int ready) {
    PosixProcess first = process();
    if (first.anotherInstanceRunning()) return 1;
    tellReady(ready);
    pause();
    return 0;
  });
  ASSERT_EQ(holder.awaitReady(), "\n");
  EXPECT_TRUE(process().anotherInstanceRunning());
  EXPECT_EQ(holder.kill9(), 128 + SIGKILL);
  // The loop outlives the process that watches its socket on it.
  PosixEventLoop loop;
  PosixProcess next = process();
  EXPECT_FALSE(next.anotherInstanceRunning());
  // The dead instance's socket is replaced, and this one is reached.
  Child second([](int) {
    PosixProcess again = process();
    if (!again.anotherInstanceRunning()) return 1;
    again.activateRunningInstance();
    return 0;
  });
  bool activated = false;
  next.onActivate(loop, [&] { activated = true; });
  loop.waitUntil([&] { return activated; }, loop.now() + std::chrono::seconds(10));
  EXPECT_TRUE(activated);
  EXPECT_EQ(second.wait(), 0);
}

TEST_F(InstanceLock, ProgramStartedByAKilledInstanceDoesNotKeepTheLock) {
  // The way the message box helper is started; it may outlive the instance.
  Child holder([](int ready) {
    PosixProcess first = process();
    if (first.anotherInstanceRunning()) return 1;
    pid_t helper = 0;
    char sleepName[] = "sleep";
    char forever[] = "1000";
    char* argv[] = {sleepName, forever, nullptr};
    if (posix_spawnp(&helper, "sleep", nullptr, nullptr, argv, environ) != 0) return 3;
    tellReady(ready, std::to_string(helper));
    pause();
    return 0;
  });
  const std::string helper = holder.awaitReady();
  ASSERT_FALSE(helper.empty());
  const pid_t helperPid = std::stoi(helper);
  // posix_spawnp returns once the helper runs its own program, except under
  // qemu-user, whose vfork is a fork: there the helper may not have got to
  // its exec yet, and until then it holds the instance's descriptors.
  const auto helperName = [&] {
    std::ifstream comm("/proc/" + std::to_string(helperPid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
  };
  ASSERT_TRUE(test::waitFor([&] { return helperName() == "sleep"; }, std::chrono::seconds(10)))
      << "the helper never ran its program";
  EXPECT_EQ(holder.kill9(), 128 + SIGKILL);
  ASSERT_EQ(kill(helperPid, 0), 0) << "the helper should still run";
  PosixProcess next = process();
  EXPECT_FALSE(next.anotherInstanceRunning());
  kill(helperPid, SIGKILL);
}

TEST_F(InstanceLock, ActivationReachesTheRunningInstance) {
  Child holder(runUntilActivated);
  ASSERT_EQ(holder.awaitReady(), "\n");
  PosixProcess second = process();
  ASSERT_TRUE(second.anotherInstanceRunning());
  second.activateRunningInstance();
  EXPECT_EQ(holder.wait(), 42);
}

TEST_F(InstanceLock, ActivationOfAnInstanceNotYetListeningWaitsForIt) {
  // The lock is taken; the activations are watched a moment later.
  PosixEventLoop loop;
  PosixProcess first = process();
  ASSERT_FALSE(first.anotherInstanceRunning());
  Child second([](int) {
    try {
      process().activateRunningInstance();
      return 0;
    } catch (const InstanceGuardFailure&) {
      return 1;
    }
  });
  bool activated = false;
  loop.waitUntil([] { return false; }, loop.now() + std::chrono::milliseconds(300));
  first.onActivate(loop, [&] { activated = true; });
  loop.waitUntil([&] { return activated; }, loop.now() + std::chrono::seconds(10));
  EXPECT_TRUE(activated);
  EXPECT_EQ(second.wait(), 0);
}

struct DeadEndCase {
  const char* name;
  std::function<void(const std::filesystem::path& socket)> leave;
};

void PrintTo(const DeadEndCase& c, std::ostream* os) { *os << c.name; }

class ActivationDeadEnd : public InstanceLock, public testing::WithParamInterface<DeadEndCase> {};

TEST_P(ActivationDeadEnd, FailsOnceItsPatienceIsOver) {
  std::filesystem::create_directory(folder());
  std::filesystem::permissions(folder(), std::filesystem::perms::owner_all);
  GetParam().leave(socketFile());
  constexpr auto kPatience = std::chrono::milliseconds(200);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(process(kPatience).activateRunningInstance(), InstanceGuardFailure);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, kPatience) << "it gave up before the instance could have come";
  EXPECT_LT(waited, kPatience + std::chrono::seconds(2));
}

// A socket bound and closed again: the name of a dead instance's socket.
void leaveDeadSocket(const std::filesystem::path& path) {
  const UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const sockaddr_un address = test::unixSocketAddress(path);
  ASSERT_EQ(bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ActivationDeadEnd,
    testing::Values(DeadEndCase{"NoSocket", [](const std::filesystem::path&) {}},
                    DeadEndCase{"DeadSocket", leaveDeadSocket},
                    DeadEndCase{"PlainFile",
                                [](const std::filesystem::path& p) { std::ofstream(p) << "1\n"; }}),
    [](const testing::TestParamInfo<DeadEndCase>& param) { return std::string(param.param.name); });

TEST(InstanceRace, TwoStartsAtTheSameInstantLeaveExactlyOneRunning) {
  const RuntimeFolder runtime;
  const test::ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", runtime.path().string());
  for (int round = 0; round < 100; ++round) {
    int barrier[2];
    ASSERT_EQ(pipe2(barrier, O_CLOEXEC), 0);
    UniqueFd barrierRead(barrier[0]);
    UniqueFd barrierWrite(barrier[1]);
    // Each start waits until the test lets both go at once; the one that
    // finds the other running activates it and ends with 0.
    const auto start = [&](int) {
      barrierWrite.reset();
      char byte = 0;
      if (read(barrierRead.get(), &byte, 1) != 0) return 5;
      PosixEventLoop loop;
      PosixProcess self = process();
      if (self.anotherInstanceRunning()) {
        try {
          self.activateRunningInstance();
          return 0;
        } catch (const InstanceGuardFailure&) {
          return 3;
        }
      }
      bool activated = false;
      self.onActivate(loop, [&] { activated = true; });
      loop.waitUntil([&] { return activated; }, loop.now() + std::chrono::seconds(10));
      return activated ? 42 : 2;
    };
    Child one(start);
    Child other(start);
    barrierWrite.reset();
    std::vector<int> endings = {one.wait(), other.wait()};
    std::sort(endings.begin(), endings.end());
    ASSERT_EQ(endings, (std::vector<int>{0, 42})) << "round " << round;
  }
}

// The runtime folder is used only where no other user can have made
// anything in it; else the next candidate, and last the shared /tmp.
TEST(InstanceFolderPath, IsInTheFirstRuntimeFolderOfThisUsersAlone) {
  const std::string fallback = "/tmp/ruvuzavizer-" + std::to_string(geteuid());
  const RuntimeFolder ours;
  const RuntimeFolder second;
  const test::TempFolder parent;
  const std::string usable = ours.path().string();
  const std::filesystem::path openToOthers = parent.path() / "open";
  std::filesystem::create_directory(openToOthers);
  ASSERT_EQ(chmod(openToOthers.c_str(), 0755), 0);
  const std::filesystem::path link = parent.path() / "link";
  std::filesystem::create_directory_symlink(ours.path(), link);
  const std::filesystem::path file = parent.path() / "file";
  std::ofstream(file) << "x\n";
  const std::string next = second.path().string();
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{usable, next}, usable + "/ruvuzavizer"},
      {{(ours.path() / "missing").string(), next}, next + "/ruvuzavizer"},
      {{openToOthers.string(), next}, next + "/ruvuzavizer"},
      {{link.string(), next}, next + "/ruvuzavizer"},
      {{file.string(), next}, next + "/ruvuzavizer"},
      {{"relative", next}, next + "/ruvuzavizer"},
      {{"", next}, next + "/ruvuzavizer"},
      {{openToOthers.string()}, fallback},
      {{}, fallback}};
  for (const auto& [candidates, path] : cases) {
    EXPECT_EQ(instanceFolderPath(candidates), path) << (candidates.empty() ? "(none)" : candidates.front());
  }
}

TEST(InstanceFolderPath, TriesTheRuntimeVariableFirstThenTheUsersRunFolder) {
  const std::string run = "/run/user/" + std::to_string(geteuid());
  {
    const test::ScopedEnv runtimeVariable("XDG_RUNTIME_DIR", "/some/where");
    EXPECT_EQ(runtimeFolderCandidates(), (std::vector<std::string>{"/some/where", run}));
  }
  const test::ScopedEnv noVariable("XDG_RUNTIME_DIR", std::nullopt);
  EXPECT_EQ(runtimeFolderCandidates(), std::vector<std::string>{run});
}

// What a stranger may have left where the instance folder goes; none of it
// is used, and the failure says why.
struct StrangerCase {
  const char* name;
  std::function<void(const std::filesystem::path& folder, const std::filesystem::path& elsewhere)> leave;
};

void PrintTo(const StrangerCase& c, std::ostream* os) { *os << c.name; }

class StrangersFolder : public InstanceLock, public testing::WithParamInterface<StrangerCase> {};

TEST_P(StrangersFolder, IsRefusedAndNothingIsSent) {
  test::TempFolder elsewhere;
  GetParam().leave(folder(), elsewhere.path());
  if (IsSkipped() || HasFatalFailure()) return;
  try {
    process().anotherInstanceRunning();
    ADD_FAILURE() << "the folder was taken";
  } catch (const InstanceGuardFailure& failure) {
    EXPECT_NE(std::string(failure.what()).find(folder().string()), std::string::npos) << failure.what();
  }
  EXPECT_THROW(process().activateRunningInstance(), InstanceGuardFailure);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()))
      << "something was made through the stranger's link";
}

void chownToNobody(const std::filesystem::path& path) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
  ASSERT_EQ(lchown(path.c_str(), 65534, 65534), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StrangersFolder,
    testing::Values(
        StrangerCase{"OpenToOthers",
                     [](const std::filesystem::path& folder, const std::filesystem::path&) {
                       std::filesystem::create_directory(folder);
                       ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
                     }},
        StrangerCase{"ReadableByTheGroup",
                     [](const std::filesystem::path& folder, const std::filesystem::path&) {
                       std::filesystem::create_directory(folder);
                       ASSERT_EQ(chmod(folder.c_str(), 0750), 0);
                     }},
        StrangerCase{"LinkToAnotherFolder",
                     [](const std::filesystem::path& folder, const std::filesystem::path& elsewhere) {
                       ASSERT_EQ(chmod(elsewhere.c_str(), 0700), 0);
                       std::filesystem::create_directory_symlink(elsewhere, folder);
                     }},
        StrangerCase{"PlainFile", [](const std::filesystem::path& folder,
                                     const std::filesystem::path&) { std::ofstream(folder) << "12345\n"; }},
        StrangerCase{"AnotherUsersFolder",
                     [](const std::filesystem::path& folder, const std::filesystem::path&) {
                       std::filesystem::create_directory(folder);
                       ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
                       chownToNobody(folder);
                     }}),
    [](const testing::TestParamInfo<StrangerCase>& param) { return std::string(param.param.name); });

TEST_F(InstanceLock, ListenerOfAnotherUserIsNotTalkedTo) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can listen as another user";
  std::filesystem::create_directory(folder());
  std::filesystem::permissions(folder(), std::filesystem::perms::owner_all);
  // Bound in our folder, then listening as another user: the credentials a
  // connecting peer sees are the listener's.
  const std::filesystem::path socket = socketFile();
  Child stranger([socket](int ready) {
    const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const sockaddr_un address = test::unixSocketAddress(socket);
    if (bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return 3;
    if (setgid(65534) != 0 || setuid(65534) != 0) return 4;
    if (listen(fd.get(), 1) != 0) return 5;
    tellReady(ready);
    const UniqueFd peer(accept(fd.get(), nullptr, nullptr));
    char byte = 0;
    // 0: the peer hung up without a word.
    return recv(peer.get(), &byte, 1, 0) == 0 ? 0 : 6;
  });
  ASSERT_EQ(stranger.awaitReady(), "\n");
  EXPECT_THROW(process().activateRunningInstance(), InstanceGuardFailure);
  EXPECT_EQ(stranger.wait(), 0);
}

// What this user's own programs may have left at the lock's name; the
// guard refuses it and says where.
class PlantedLock : public InstanceLock, public testing::WithParamInterface<const char*> {};

TEST_P(PlantedLock, IsRefusedWithoutFollowingIt) {
  test::TempFolder elsewhere;
  std::filesystem::create_directory(folder());
  std::filesystem::permissions(folder(), std::filesystem::perms::owner_all);
  const std::filesystem::path lock = folder() / "instance.lock";
  if (std::string(GetParam()) == "Folder") {
    std::filesystem::create_directory(lock);
  } else {
    std::filesystem::create_symlink(elsewhere.path() / "target", lock);
  }
  try {
    process().anotherInstanceRunning();
    ADD_FAILURE() << "the planted lock was taken";
  } catch (const InstanceGuardFailure& failure) {
    EXPECT_NE(std::string(failure.what()).find(folder().string()), std::string::npos) << failure.what();
  }
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << "the link was followed";
}

INSTANTIATE_TEST_SUITE_P(Table, PlantedLock, testing::Values("Folder", "Link"),
                         [](const testing::TestParamInfo<const char*>& param) { return param.param; });

// The running instance's side, in this process, with its loop.
class RunningInstance : public InstanceLock {
 protected:
  RunningInstance() {
    EXPECT_FALSE(first.anotherInstanceRunning());
    first.onActivate(loop, [this] { ++activations; });
  }

  PosixEventLoop loop;
  PosixProcess first = process();
  int activations = 0;
};

TEST_F(RunningInstance, SilentActivationsHoldNothingUpAndAreReadOnceTheyAsk) {
  std::vector<UniqueFd> silent;
  for (std::size_t i = 0; i < UnixActivationChannel::kMaxWaitingActivations; ++i) {
    silent.push_back(test::connectToUnixSocket(socketFile()));
  }
  // A tick due at once comes at once, not after the silent ones' patience.
  bool ticked = false;
  const Timer tick = loop.startTimer(std::chrono::milliseconds(10), [&] { ticked = true; });
  const auto start = std::chrono::steady_clock::now();
  loop.waitUntil([&] { return ticked; }, loop.now() + std::chrono::seconds(10));
  EXPECT_TRUE(ticked);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_EQ(activations, 0);

  for (const UniqueFd& peer : silent) ASSERT_EQ(send(peer.get(), "A", 1, MSG_NOSIGNAL), 1);
  loop.waitUntil([&] { return activations == static_cast<int>(silent.size()); },
                 loop.now() + std::chrono::seconds(5));
  EXPECT_EQ(activations, static_cast<int>(silent.size()));
}

TEST_F(RunningInstance, TooManySilentActivationsCloseTheOldestAndASecondStartStillGetsThrough) {
  constexpr std::size_t kSilent = 3 * UnixActivationChannel::kMaxWaitingActivations;
  std::vector<UniqueFd> silent;
  constexpr std::size_t kHeld = UnixActivationChannel::kMaxWaitingActivations;
  for (std::size_t i = 0; i < kSilent; ++i) {
    silent.push_back(test::connectToUnixSocket(socketFile()));
    // The listen queue holds the first ones; from then on each accepted one
    // closes the oldest held, which its peer sees hang up.
    if (i < kHeld) continue;
    const int oldest = silent[i - kHeld].get();
    loop.waitUntil(
        [oldest] {
          char byte = 0;
          return recv(oldest, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
        },
        loop.now() + std::chrono::seconds(5));
  }
  // The oldest were closed; the newest still wait for their request.
  for (std::size_t i = 0; i < kSilent; ++i) {
    char byte = 0;
    const ssize_t got = recv(silent[i].get(), &byte, 1, MSG_DONTWAIT);
    if (i < kSilent - kHeld) {
      EXPECT_EQ(got, 0) << "connection " << i << " is still held";
    } else {
      EXPECT_EQ(got, -1) << "connection " << i << " was closed";
    }
  }
  process().activateRunningInstance();
  loop.waitUntil([&] { return activations == 1; }, loop.now() + std::chrono::seconds(5));
  EXPECT_EQ(activations, 1);
}

TEST_F(RunningInstance, ActivationThatHangsUpOrSaysSomethingElseActivatesNothing) {
  { const UniqueFd quiet = test::connectToUnixSocket(socketFile()); }
  const UniqueFd wrong = test::connectToUnixSocket(socketFile());
  ASSERT_EQ(send(wrong.get(), "X", 1, MSG_NOSIGNAL), 1);
  process().activateRunningInstance();
  // All three are read in the order they came, so the last one's
  // activation finds the other two already handled.
  loop.waitUntil([&] { return activations != 0; }, loop.now() + std::chrono::seconds(5));
  EXPECT_EQ(activations, 1);
}

TEST(ProgramFolder, IsTheFolderOfTheRunningProgram) {
  static char name[] = "ruvuzavizer";
  static char* argv[] = {name, nullptr};
  PosixProcess process(1, argv);
  const std::filesystem::path folder = process.programFolder();
  EXPECT_TRUE(folder.is_absolute());
  EXPECT_NE(folder.string().back(), '/');
  EXPECT_TRUE(std::filesystem::exists(folder / "linux_tests")) << folder;
}

}  // namespace
}  // namespace rvz
