#include "platform/windows/winsock_name_lookup.h"

#include <process.h>
#include <ws2tcpip.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "common/failures.h"
#include "platform/windows/win32_handle.h"
#include "platform/windows/win32_unicode.h"

namespace rvz {

struct WinsockNameLookup::Shared {
  mutable std::mutex mutex;
  std::vector<SocketAddress> addresses;  // guarded by mutex; complete once `done` is set
  UniqueHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

namespace {

std::vector<SocketAddress> addressesOf(const std::wstring& host, std::uint16_t port) {
  // Winsock of its own: the connection that waited may be long gone.
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return {};
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  ADDRINFOW* list = nullptr;
  std::vector<SocketAddress> addresses;
  if (GetAddrInfoW(host.c_str(), std::to_wstring(port).c_str(), &hints, &list) == 0) {
    for (const ADDRINFOW* entry = list; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
      SocketAddress address;
      std::memcpy(&address.bytes, entry->ai_addr, entry->ai_addrlen);
      address.length = static_cast<int>(entry->ai_addrlen);
      addresses.push_back(address);
    }
    FreeAddrInfoW(list);
  }
  WSACleanup();
  return addresses;
}

}  // namespace

WinsockNameLookup::WinsockNameLookup(const std::string& host, std::uint16_t port)
    : shared_(std::make_shared<Shared>()) {
  if (!shared_->done.valid()) throw FetchFailure("The request cannot be set up");
  // What the thread is handed, and owns from then on.
  struct Start {
    std::shared_ptr<Shared> shared;
    std::wstring host;
    std::uint16_t port;
  };
  const auto lookUp = [](void* argument) -> unsigned {
    const std::unique_ptr<Start> start(static_cast<Start*>(argument));
    std::vector<SocketAddress> found = addressesOf(start->host, start->port);
    const std::lock_guard lock(start->shared->mutex);
    start->shared->addresses = std::move(found);
    SetEvent(start->shared->done.get());
    return 0;
  };
  // NOTE: a thread of the C runtime's, not a detached std::thread. The posix
  // thread library under mingw-w64's std::thread takes back the record of a
  // thread detached after its function returned before that thread has
  // exited; the thread still holds the record until then and clears it on
  // exit, and by then another thread may have taken it for its own. Under
  // load the user-interface thread took it at its next exception, after a
  // refused connection, and span for ever in its next thread-local look-up,
  // with the splash still up.
  auto start = std::make_unique<Start>(Start{shared_, toWide(host), port});
  const UniqueHandle thread(
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, lookUp, start.get(), 0, nullptr)));
  if (!thread.valid()) throw FetchFailure("The request cannot be set up");
  // The thread owns it from here on.
  static_cast<void>(start.release());
}

HANDLE WinsockNameLookup::done() const { return shared_->done.get(); }

std::vector<SocketAddress> WinsockNameLookup::addresses() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->addresses;
}

}  // namespace rvz
