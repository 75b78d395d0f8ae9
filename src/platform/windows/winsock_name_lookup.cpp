#include "platform/windows/winsock_name_lookup.h"

#include <ws2tcpip.h>

#include <cstring>
#include <mutex>
#include <thread>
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
  std::thread([shared = shared_, name = toWide(host), port] {
    std::vector<SocketAddress> found = addressesOf(name, port);
    const std::lock_guard lock(shared->mutex);
    shared->addresses = std::move(found);
    SetEvent(shared->done.get());
  }).detach();
}

HANDLE WinsockNameLookup::done() const { return shared_->done.get(); }

std::vector<SocketAddress> WinsockNameLookup::addresses() const {
  const std::lock_guard lock(shared_->mutex);
  return shared_->addresses;
}

}  // namespace rvz
