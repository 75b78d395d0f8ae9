#include "subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace rvz::test {
namespace {

UniqueFd captureFile(const char* name) {
  UniqueFd fd(memfd_create(name, MFD_CLOEXEC));
  if (!fd.valid()) throw std::runtime_error(std::string("memfd_create: ") + std::strerror(errno));
  return fd;
}

std::string readAll(const UniqueFd& fd) {
  std::string text;
  char buffer[4096];
  off_t offset = 0;
  for (;;) {
    // The child writes through the same open file, whose position it shares; pread leaves that
    // position alone, so reading does not disturb later output.
    const ssize_t n = pread(fd.get(), buffer, sizeof buffer, offset);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    offset += n;
  }
  return text;
}

std::string resolveProgram(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::string::size_type begin = 0;
  for (;;) {
    const auto colon = folders.find(':', begin);
    // For the last folder colon is npos, and substr cuts the huge length down to what is left.
    const std::string folder = folders.substr(begin, colon - begin);
    const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    begin = colon + 1;
  }
  throw std::runtime_error("program not found on PATH: " + name);
}

std::vector<std::string> childEnvironment(const SubprocessOptions& options) {
  std::map<std::string, std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const auto equals = text.find('=');
    if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  // Removal comes before setting, so a name given in both lists ends up set.
  for (const auto& name : options.unsetEnv) variables.erase(name);
  for (const auto& [name, value] : options.env) variables[name] = value;
  std::vector<std::string> result;
  for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
  return result;
}

// The pointers lead into the strings themselves, so `texts` must outlive them and stay unchanged.
// execve needs the null pointer at the end.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (auto& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

// A child killed by SIGKILL, signal 9, gives 128 + 9 = 137.
int exitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

Subprocess::Subprocess(std::vector<std::string> argv, SubprocessOptions options)
    : stdout_(captureFile("stdout")), stderr_(captureFile("stderr")) {
  if (argv.empty()) throw std::runtime_error("Subprocess needs a program");
  // Everything the child needs is prepared here: after fork only
  // async-signal-safe calls are allowed.
  const std::string program = resolveProgram(argv[0]);
  std::vector<std::string> environment = childEnvironment(options);
  std::vector<char*> argvPointers = pointers(argv);
  std::vector<char*> envPointers = pointers(environment);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    // Parent and child both set the group, so it exists whichever of them runs first; the kills of
    // -pid_ depend on it.
    setpgid(0, 0);
    // The test runner may block signals; the child starts with defaults.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int devNull = open("/dev/null", O_RDONLY);
    dup2(devNull, 0);
    // The capture files are close-on-exec, but the copies dup2 makes are not, so they survive
    // execve.
    dup2(stdout_.get(), 1);
    dup2(stderr_.get(), 2);
    // dup2 of a descriptor onto itself does nothing and would leave a close-on-exec flag in place,
    // so the flag is cleared by hand.
    if (options.passDescriptor == 3) fcntl(3, F_SETFD, 0);
    if (options.passDescriptor >= 0) dup2(options.passDescriptor, 3);
    const unsigned firstClosed = options.passDescriptor >= 0 ? 4 : 3;
    // Closes every descriptor from firstClosed up, so the child does not inherit files that the
    // test process has open.
    syscall(SYS_close_range, firstClosed, ~0U, 0U);
    execve(program.c_str(), argvPointers.data(), envPointers.data());
    // Reached only if execve fails, which the parent therefore sees as exit code 127. _exit skips
    // the exit handlers and buffered output copied from the parent.
    _exit(127);
  }
  setpgid(pid_, pid_);
  // This descriptor becomes readable when the child ends, which lets waitExit sleep in poll with a
  // time limit.
  pidFd_ = UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
  if (!pidFd_.valid()) throw std::runtime_error(std::string("pidfd_open: ") + std::strerror(errno));
}

Subprocess::~Subprocess() {
  if (pid_ > 0 && !exitCode_) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  } else if (pid_ > 0) {
    // Whatever the child left behind in its group (a message box helper).
    kill(-pid_, SIGKILL);
  }
}

void Subprocess::reap(int status) { exitCode_ = exitCodeOf(status); }

std::optional<int> Subprocess::waitExit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls must answer from the stored code.
  if (exitCode_) return exitCode_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    // Tried before the deadline is looked at, so a zero timeout still notices a child that has
    // ended; running() relies on this.
    const pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      reap(status);
      return exitCode_;
    }
    // Rounded up: 0.3 ms left becomes 1 ms, where cutting it to 0 would give up before the
    // deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{pidFd_.get(), POLLIN, 0};
    poll(&ready, 1, static_cast<int>(left.count()));
  }
}

bool Subprocess::running() { return !waitExit(std::chrono::milliseconds(0)); }

void Subprocess::signal(int signal) {
  // Once the child is reaped, its number may belong to another process.
  if (!exitCode_) kill(pid_, signal);
}

int Subprocess::terminate(std::chrono::milliseconds timeout) {
  signal(SIGTERM);
  if (auto code = waitExit(timeout)) return *code;
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  // Gives -1 if the child cannot be reaped within ten seconds even after SIGKILL.
  return waitExit(std::chrono::seconds(10)).value_or(-1);
}

std::string Subprocess::stdoutText() const { return readAll(stdout_); }
std::string Subprocess::stderrText() const { return readAll(stderr_); }

std::optional<std::string> privateMountsUnavailable() {
  Subprocess privateMounts({"unshare", "--mount", "--propagation", "private", "true"});
  if (privateMounts.waitExit(std::chrono::seconds(10)) != 0)
    return "no private mount namespace here: " + privateMounts.stderrText();
  return std::nullopt;
}

}  // namespace rvz::test
