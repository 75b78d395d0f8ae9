#include "notify_socket.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <stdexcept>

namespace rvz::test {

NotifySocket::NotifySocket() {
  static std::atomic<int> made{0};
  name_ = "@ruvuzavizer-test-notify-" + std::to_string(getpid()) + "-" + std::to_string(made++);
  socket_ = UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name_.data() + 1, name_.size() - 1);
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name_.size());
  if (!socket_.valid() || ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    throw std::runtime_error("cannot bind " + name_ + ": " + std::strerror(errno));
  }
}

const std::vector<Notification>& NotifySocket::received() {
  char text[4096];
  for (ssize_t n; (n = ::recv(socket_.get(), text, sizeof text, 0)) >= 0;) {
    received_.push_back({std::string(text, static_cast<std::size_t>(n)), std::chrono::steady_clock::now()});
  }
  return received_;
}

std::size_t NotifySocket::count(const std::string& text) {
  const auto& all = received();
  return static_cast<std::size_t>(
      std::count_if(all.begin(), all.end(), [&](const Notification& n) { return n.text == text; }));
}

}  // namespace rvz::test
