#include "platform/posix/posix_service_notifier.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

namespace rvz {
namespace {

// A whole number that an environment variable holds, and nothing else.
std::optional<long long> numberIn(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  long long value = 0;
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

}  // namespace

ServiceNotifier::ServiceNotifier() {
  const char* name = std::getenv("NOTIFY_SOCKET");
  // A path, or a name in the abstract namespace after an '@'.
  if (name == nullptr || (name[0] != '/' && name[0] != '@')) return;
  const std::size_t length = std::strlen(name);
  if (length >= sizeof address_.sun_path) return;
  address_.sun_family = AF_UNIX;
  std::memcpy(address_.sun_path, name, length);
  if (name[0] == '@') address_.sun_path[0] = '\0';
  addressLength_ =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length + (name[0] == '@' ? 0 : 1));
  socket_ = UniqueFd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket_.valid()) return;

  const std::optional<long long> watchedPid = numberIn("WATCHDOG_PID");
  const bool watchesThis = std::getenv("WATCHDOG_PID") == nullptr || watchedPid == ::getpid();
  const std::optional<long long> intervalUs = numberIn("WATCHDOG_USEC");
  if (watchesThis && intervalUs && *intervalUs > 0) {
    // At least a millisecond, so that the loop does not spin.
    keepAliveInterval_ = Milliseconds(std::max(1LL, *intervalUs / 2000));
  }
}

void ServiceNotifier::notifyReady() {
  if (readySent_) return;
  readySent_ = true;
  send("READY=1");
}

void ServiceNotifier::send(std::string_view state) const {
  if (!socket_.valid()) return;
  ::sendto(socket_.get(), state.data(), state.size(), MSG_NOSIGNAL,
           reinterpret_cast<const sockaddr*>(&address_), addressLength_);
}

}  // namespace rvz
