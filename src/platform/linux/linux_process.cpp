#include "platform/linux/linux_process.h"

#include <fcntl.h>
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

InstanceGuardFailure guardFailure(const std::string& what) {
  return systemFailure<InstanceGuardFailure>(what);
}

// A real folder, not a link, that this user owns and may write in, and
// that nobody else may enter.
bool folderOfOursAlone(const std::string& path) {
  struct stat info;
  return path.starts_with('/') && lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == geteuid() && (info.st_mode & 077) == 0 && access(path.c_str(), W_OK | X_OK) == 0;
}

// The instance folder, made if missing, open for use; throws unless it is a
// real folder (no link) that this user owns and nobody else may enter.
UniqueFd openInstanceFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) == 0) {
    // The umask may have taken more than what others get.
    if (chmod(path.c_str(), 0700) != 0) throw guardFailure("cannot set the mode of " + path);
  } else if (errno != EEXIST) {
    throw guardFailure("cannot make the instance folder " + path);
  }
  UniqueFd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    throw guardFailure("the instance folder " + path + " is not a folder of this user's (a link or a file?)");
  }
  struct stat info;
  if (fstat(folder.get(), &info) != 0) throw guardFailure("cannot examine " + path);
  if (info.st_uid != geteuid() || (info.st_mode & 07777) != 0700) {
    throw InstanceGuardFailure("the instance folder " + path + " belongs to user " +
                               std::to_string(info.st_uid) + " with mode " + octal(info.st_mode) +
                               "; it must be this user's (" + std::to_string(geteuid()) +
                               ") with mode 0700; remove it");
  }
  return folder;
}

sockaddr_un socketAddress(const std::string& folder) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = folder + "/" + kSocketName;
  if (path.size() >= sizeof address.sun_path) {
    throw InstanceGuardFailure("the activation socket's path is too long: " + path);
  }
  std::copy(path.begin(), path.end(), address.sun_path);
  return address;
}

const sockaddr* asGeneric(const sockaddr_un& address) {
  // The socket calls take every address family through the generic type.
  return reinterpret_cast<const sockaddr*>(&address);  // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

}  // namespace

std::string argumentTextFrom(int argc, char** argv) {
  std::string text;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) text += ' ';
    text += argv[i];
  }
  // For blanks alone the search gives npos, on which substr would throw; min makes it the size,
  // giving an empty text.
  return text.substr(std::min(text.size(), text.find_first_not_of(' ')));
}

std::vector<std::string> runtimeFolderCandidates() {
  std::vector<std::string> folders;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) folders.emplace_back(runtime);
  // Made by the login manager for this user alone, also where the variable
  // did not reach the program.
  folders.push_back("/run/user/" + std::to_string(geteuid()));
  return folders;
}

std::string instanceFolderPath(const std::vector<std::string>& runtimeFolders) {
  for (const std::string& runtime : runtimeFolders) {
    if (folderOfOursAlone(runtime)) return runtime + "/ruvuzavizer";
  }
  // Another user may have made this name first; the folder's checks then
  // refuse it.
  return "/tmp/ruvuzavizer-" + std::to_string(geteuid());
}

LinuxProcess::LinuxProcess(int argc, char** argv)
    : arguments_(argumentTextFrom(argc, argv)), folder_(instanceFolderPath()) {}

LinuxProcess::~LinuxProcess() {
  while (!waitingActivations_.empty()) closeActivation(waitingActivations_.front().get());
  if (watched_) loop_->removeSource(listener_.get());
  // Unlinked while the lock still keeps every other instance from binding.
  if (listener_.valid()) unlink(socketPath_.c_str());
}

bool LinuxProcess::anotherInstanceRunning() {
  if (lock_.valid()) return false;
  const UniqueFd folder = openInstanceFolder(folder_);
  UniqueFd fd(openat(folder.get(), kLockName, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd.valid()) throw guardFailure("cannot open the instance lock in " + folder_);
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return true;
    throw guardFailure("cannot lock the instance lock in " + folder_);
  }
  lock_ = std::move(fd);
  listen();
  return false;
}

void LinuxProcess::listen() {
  const sockaddr_un address = socketAddress(folder_);
  // Whatever is left at the name is a dead instance's: the lock is ours.
  if (unlink(address.sun_path) != 0 && errno != ENOENT) {
    throw guardFailure(std::string("cannot remove the old socket ") + address.sun_path);
  }
  UniqueFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener.valid()) throw guardFailure("cannot make the activation socket");
  if (bind(listener.get(), asGeneric(address), sizeof address) != 0 ||
      ::listen(listener.get(), static_cast<int>(kMaxWaitingActivations)) != 0) {
    throw guardFailure(std::string("cannot listen on ") + address.sun_path);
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
    UniqueFd peer(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!peer.valid()) return;
    if (!runsAsUs(peer.get())) continue;
    // Waiting here for a peer that has connected but not yet sent its byte
    // would freeze the screen for as long as it keeps silent: it is read
    // when the loop sees the byte come.
    if (waitingActivations_.size() == kMaxWaitingActivations) {
      closeActivation(waitingActivations_.front().get());
    }
    const int fd = peer.get();
    waitingActivations_.push_back(std::move(peer));
    loop_->addSource(fd, [this, fd] { readActivation(fd); });
  }
}

void LinuxProcess::readActivation(int peer) {
  char byte = 0;
  const ssize_t got = recv(peer, &byte, 1, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  closeActivation(peer);
  if (got == 1 && byte == kActivation && activate_) activate_();
}

void LinuxProcess::closeActivation(int peer) {
  loop_->removeSource(peer);
  std::erase_if(waitingActivations_, [peer](const UniqueFd& fd) { return fd.get() == peer; });
}

void LinuxProcess::activateRunningInstance() {
  // The same checks as the running instance made: a stranger's folder in
  // /tmp never leads to a stranger's socket.
  openInstanceFolder(folder_);
  const sockaddr_un address = socketAddress(folder_);
  const auto giveUp = std::chrono::steady_clock::now() + kConnectPatience;
  for (;;) {
    const UniqueFd peer(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!peer.valid()) throw guardFailure("cannot make a socket");
    if (connect(peer.get(), asGeneric(address), sizeof address) == 0) {
      if (!runsAsUs(peer.get())) {
        throw InstanceGuardFailure(std::string("the activation socket ") + address.sun_path +
                                   " belongs to another user");
      }
      if (send(peer.get(), &kActivation, 1, MSG_NOSIGNAL) != 1) {
        throw guardFailure("cannot reach the running instance");
      }
      return;
    }
    const int error = errno;
    const bool notYetListening = error == ENOENT || error == ECONNREFUSED;
    if (!notYetListening || std::chrono::steady_clock::now() >= giveUp) {
      errno = error;
      throw guardFailure("cannot reach the running instance through " + std::string(address.sun_path));
    }
    std::this_thread::sleep_for(kConnectRetry);
  }
}

std::string LinuxProcess::programFolder() { return runningProgramFile().parent_path().string(); }

}  // namespace rvz
