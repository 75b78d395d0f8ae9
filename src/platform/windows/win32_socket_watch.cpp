#include <winsock2.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "common/failures.h"
#include "platform/windows/win32_event_loop.h"

namespace rvz {

// Owns one entry of the loop's watched sockets.
class Win32SocketWatch : public SocketWatch {
 public:
  Win32SocketWatch(Win32EventLoop& loop, unsigned id) : loop_(loop), id_(id) {}
  ~Win32SocketWatch() override { loop_.stopSocketWatch(id_); }
  Win32SocketWatch(const Win32SocketWatch&) = delete;
  Win32SocketWatch& operator=(const Win32SocketWatch&) = delete;

  void watchFor(SocketReadiness wanted) override {
    if (auto* watched = loop_.findSocket(id_)) watched->wanted = wanted;
  }

 private:
  Win32EventLoop& loop_;
  unsigned id_;
};

std::unique_ptr<SocketWatch> Win32EventLoop::watchSocket(NativeSocket socket, SocketReadiness wanted,
                                                         std::function<void(SocketReadiness)> onReady) {
  // Every network event sets the one event the sleep waits for. FD_WRITE
  // and FD_CONNECT come once each, FD_READ again only after a read: the
  // readiness itself is polled before every sleep, so that a socket that
  // stays ready is never slept over.
  if (WSAEventSelect(socket, socketEvent_.get(), FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE) != 0) {
    throw FetchFailure("The socket cannot be watched");
  }
  const unsigned id = nextSocketId_++;
  sockets_.push_back({id, socket, wanted, std::move(onReady)});
  return std::make_unique<Win32SocketWatch>(*this, id);
}

Win32EventLoop::WatchedSocket* Win32EventLoop::findSocket(unsigned id) {
  const auto it = std::find_if(sockets_.begin(), sockets_.end(), [id](const auto& w) { return w.id == id; });
  return it == sockets_.end() ? nullptr : &*it;
}

void Win32EventLoop::stopSocketWatch(unsigned id) {
  if (const WatchedSocket* watched = findSocket(id)) {
    // The owner may have closed it already; then there is nothing to undo.
    WSAEventSelect(watched->socket, nullptr, 0);
  }
  std::erase_if(sockets_, [id](const WatchedSocket& watched) { return watched.id == id; });
}

bool Win32EventLoop::deliverReadySockets() {
  if (sockets_.empty()) return false;
  std::vector<WSAPOLLFD> polled;
  std::vector<unsigned> ids;
  for (const WatchedSocket& watched : sockets_) {
    // Taken before the poll, which resets the event: news that comes after
    // it sets the event again. A socket's events not taken would set it
    // again at once (Wine does so), and the sleeps would spin.
    WSANETWORKEVENTS taken;
    WSAEnumNetworkEvents(watched.socket, socketEvent_.get(), &taken);
    const auto events = static_cast<SHORT>((watched.wanted.readable ? POLLRDNORM : 0) |
                                           (watched.wanted.writable ? POLLWRNORM : 0));
    if (events == 0) continue;
    polled.push_back({watched.socket, events, 0});
    ids.push_back(watched.id);
  }
  if (polled.empty() || WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), 0) <= 0) return false;
  // Handlers run after the poll, each looked up again: one may stop its
  // own watch or another's.
  bool handled = false;
  for (std::size_t i = 0; i < polled.size(); ++i) {
    const SHORT found = polled[i].revents;
    const bool failed = (found & (POLLERR | POLLHUP | POLLNVAL)) != 0;
    const SocketReadiness ready{(found & POLLRDNORM) != 0 || failed, (found & POLLWRNORM) != 0 || failed};
    const WatchedSocket* watched = findSocket(ids[i]);
    if (watched == nullptr || !(ready.readable || ready.writable)) continue;
    const auto onReady = watched->onReady;
    handled = true;
    onReady(ready);
  }
  return handled;
}

}  // namespace rvz
