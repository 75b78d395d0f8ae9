#include "platform/linux/linux_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>
#include <utility>

#include "common/failures.h"
#include "platform/linux/program_file.h"
#include "platform/linux/system_failure.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

constexpr const char* kLockName = "instance.lock";
constexpr const char* kSocketName = "activation.socket";
// The one message: bring your window to the front.
constexpr char kActivation = 'A';
// A second start may find the lock taken an instant before its holder has
// bound the socket.
constexpr auto kConnectPatience = 3s;
constexpr auto kConnectRetry = 10ms;
// How long the running instance waits for a connected peer's byte.
constexpr int kPeerPatienceMs = 1000;

bool runsAsUs(int socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

std::string octal(mode_t mode) {
  std::ostringstream text;
  text << '0' << std::oct << (mode & 07777);
  return text.str();
}

// The instance folder, made if missing, open for use; throws unless it is a
// real folder (no link) that this user owns and nobody else may enter.
UniqueFd openInstanceFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) {
    // The umask may have taken more than what others get.
    if (chmod(path.c_str(), 0700) != 0) throw systemFailure("cannot set the mode of " + path);
  } else if (errno != EEXIST) {
    throw systemFailure("cannot make the instance folder " + path);
  }
  UniqueFd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    throw systemFailure("the instance folder " + path +
                        " is not a folder of this user's (a link or a file?)");
  }
  struct stat info;
  if (fstat(folder.get(), &info) != 0) throw systemFailure("cannot examine " + path);
  if (info.st_uid != geteuid() || (info.st_mode & 07777) != 0700) {
    throw PlatformFailure("the instance folder " + path + " belongs to user " + std::to_string(info.st_uid) +
                          " with mode " + octal(info.st_mode) + "; it must be this user's (" +
                          std::to_string(geteuid()) + ") with mode 0700; remove it");
  }
  return folder;
}

sockaddr_un socketAddress(const std::string& folder) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = folder + "/" + kSocketName;
  if (path.size() >= sizeof address.sun_path) {
    throw PlatformFailure("the activation socket's path is too long: " + path);
  }
  std::copy(path.begin(), path.end(), address.sun_path);
  return address;
}

const sockaddr* asGeneric(const sockaddr_un& address) {
  // The socket calls take every address family through the generic type.
  return reinterpret_cast<const sockaddr*>(&address);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

// Reads the activation byte from a freshly connected peer.
bool receivesActivation(int peer) {
  pollfd ready{peer, POLLIN, 0};
  if (poll(&ready, 1, kPeerPatienceMs) != 1) return false;
  char byte = 0;
  return recv(peer, &byte, 1, MSG_DONTWAIT) == 1 && byte == kActivation;
}

}  // namespace

std::string argumentTextFrom(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  return text.substr(std::min(text.size(), text.find_first_not_of(' ')));
}

std::string instanceFolderPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info;
  if (runtime != nullptr && runtime[0] == '/' && stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) &&
      access(runtime, W_OK | X_OK) == 0) {
    return std::string(runtime) + "/ruvuzavizer";
  }
  return "/tmp/ruvuzavizer-" + std::to_string(geteuid());
}

LinuxProcess::LinuxProcess(int argc, char** argv)
    : arguments_(argumentTextFrom(argc, argv)), folder_(instanceFolderPath()) {}

LinuxProcess::~LinuxProcess() {
  if (watched_) loop_->removeSource(listener_.get());
  // Unlinked while the lock still keeps every other instance from binding.
  if (listener_.valid()) unlink(socketPath_.c_str());
}

bool LinuxProcess::anotherInstanceRunning() {
  if (lock_.valid()) return false;
  const UniqueFd folder = openInstanceFolder(folder_);
  UniqueFd fd(openat(folder.get(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) throw systemFailure("cannot open the instance lock in " + folder_);
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return true;
    throw systemFailure("cannot lock the instance lock in " + folder_);
  }
  lock_ = std::move(fd);
  listen();
  return false;
}

void LinuxProcess::listen() {
  const sockaddr_un address = socketAddress(folder_);
  // Whatever is left at the name is a dead instance's: the lock is ours.
  if (unlink(address.sun_path) != 0 && errno != ENOENT) {
    throw systemFailure(std::string("cannot remove the old socket ") + address.sun_path);
  }
  UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener.valid()) throw systemFailure("cannot make the activation socket");
  if (bind(listener.get(), asGeneric(address), sizeof address) != 0 || ::listen(listener.get(), 8) != 0) {
    throw systemFailure(std::string("cannot listen on ") + address.sun_path);
  }
  listener_ = std::move(listener);
  socketPath_ = address.sun_path;
  watch();
}

void LinuxProcess::onActivate(PosixEventLoop& loop, std::function<void()> activate) {
  loop_ = &loop;
  activate_ = std::move(activate);
  watch();
}

void LinuxProcess::watch() {
  if (loop_ == nullptr || !listener_.valid() || watched_) return;
  loop_->addSource(listener_.get(), [this] { acceptActivations(); });
  watched_ = true;
}

void LinuxProcess::acceptActivations() {
  for (;;) {
    const UniqueFd peer(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!peer.valid()) return;
    if (runsAsUs(peer.get()) && receivesActivation(peer.get()) && activate_) activate_();
  }
}

void LinuxProcess::activateRunningInstance() {
  // The same checks as the running instance made: a stranger's folder in
  // /tmp never leads to a stranger's socket.
  openInstanceFolder(folder_);
  const sockaddr_un address = socketAddress(folder_);
  const auto giveUp = std::chrono::steady_clock::now() + kConnectPatience;
  for (;;) {
    const UniqueFd peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!peer.valid()) throw systemFailure("cannot make a socket");
    if (connect(peer.get(), asGeneric(address), sizeof address) == 0) {
      if (!runsAsUs(peer.get())) {
        throw PlatformFailure(std::string("the activation socket ") + address.sun_path +
                              " belongs to another user");
      }
      if (send(peer.get(), &kActivation, 1, MSG_NOSIGNAL) != 1) {
        throw systemFailure("cannot reach the running instance");
      }
      return;
    }
    const int error = errno;
    const bool notYetListening = error == ENOENT || error == ECONNREFUSED;
    if (!notYetListening || std::chrono::steady_clock::now() >= giveUp) {
      errno = error;
      throw systemFailure("cannot reach the running instance through " + std::string(address.sun_path));
    }
    std::this_thread::sleep_for(kConnectRetry);
  }
}

std::string LinuxProcess::programFolder() { return runningProgramFile().parent_path().string(); }

}  // namespace rvz
