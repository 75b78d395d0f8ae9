#include "platform/posix/unix_activation_channel.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <utility>

#include "common/failures.h"
#include "platform/posix/posix_instance_lock.h"
#include "platform/posix/system_failure.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;

constexpr const char* kSocketName = "activation.socket";
// The one message: bring your window to the front.
constexpr char kActivation = 'A';
constexpr auto kConnectRetry = 10ms;

bool runsAsUs(int socket) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == geteuid();
}

InstanceGuardFailure guardFailure(const std::string& what) {
  return systemFailure<InstanceGuardFailure>(what);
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

UnixActivationChannel::UnixActivationChannel(std::string folder, std::chrono::milliseconds patience)
    : folder_(std::move(folder)), patience_(patience) {}

UnixActivationChannel::~UnixActivationChannel() {
  // Unlinked while the lock still keeps every other instance from binding.
  if (listener_.valid()) unlink(socketPath_.c_str());
}

void UnixActivationChannel::listen() {
  const sockaddr_un address = socketAddress(folder_);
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

void UnixActivationChannel::onActivate(PosixEventLoop& loop, std::function<void()> activate) {
  loop_ = &loop;
  activate_ = std::move(activate);
  watch();
}

void UnixActivationChannel::watch() {
  if (loop_ == nullptr || !listener_.valid() || listening_.watching()) return;
  listening_ = loop_->watch(listener_.get(), {.readable = true}, [this](Readiness) { acceptActivations(); });
}

void UnixActivationChannel::acceptActivations() {
  for (;;) {
    UniqueFd peer(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!peer.valid()) return;
    if (!runsAsUs(peer.get())) continue;
    // Waiting here for a peer that has connected but not yet sent its byte
    // would freeze the screen for as long as it keeps silent: it is read
    // when the loop sees the byte come.
    if (waitingActivations_.size() == kMaxWaitingActivations) {
      closeActivation(waitingActivations_.front().peer.get());
    }
    const int fd = peer.get();
    DescriptorWatch watch =
        loop_->watch(fd, {.readable = true}, [this, fd](Readiness) { readActivation(fd); });
    waitingActivations_.push_back({std::move(peer), std::move(watch)});
  }
}

void UnixActivationChannel::readActivation(int peer) {
  char byte = 0;
  const ssize_t got = recv(peer, &byte, 1, MSG_DONTWAIT);
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
  closeActivation(peer);
  if (got == 1 && byte == kActivation && activate_) activate_();
}

void UnixActivationChannel::closeActivation(int peer) {
  std::erase_if(waitingActivations_, [peer](const Waiting& waiting) { return waiting.peer.get() == peer; });
}

void UnixActivationChannel::activateRunningInstance() const {
  // The same checks as the running instance made: a stranger's folder in
  // /tmp never leads to a stranger's socket.
  openInstanceFolder(folder_);
  const sockaddr_un address = socketAddress(folder_);
  const auto giveUp = std::chrono::steady_clock::now() + patience_;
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
    // The second start's own wait, before it has anything on screen: no
    // event of its own to deliver meanwhile.
    std::this_thread::sleep_for(kConnectRetry);
  }
}

}  // namespace rvz
