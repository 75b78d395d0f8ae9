#pragma once

#include <winsock2.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/windows/win32_byte_stream.h"
#include "platform/windows/win32_event_loop.h"
#include "platform/windows/win32_handle.h"
#include "platform/windows/winsock_name_lookup.h"

namespace rvz {

// A TCP connection whose waits (for the name's addresses, the connection,
// each send and each receive) run the event loop of the user-interface
// thread, so no call here blocks it.
class WinsockConnection : public ByteStream {
 public:
  // Connects to `host` (a name, an IPv4 address or an IPv6 one without
  // brackets) on `port`, trying each address the name has in turn.
  WinsockConnection(Win32EventLoop& loop, const std::string& host, std::uint16_t port,
                    const TransferDeadline& deadline);
  WinsockConnection(const WinsockConnection&) = delete;
  WinsockConnection& operator=(const WinsockConnection&) = delete;

  void sendAll(std::string_view bytes) override;
  std::size_t receive(char* into, std::size_t most) override;

 private:
  // One overlapped send or receive: its buffer and the event its end sets.
  struct Io {
    WSAOVERLAPPED overlapped{};
    UniqueHandle done;
    std::vector<char> bytes;
  };

  // Runs the loop until `handle` is signalled; throws on the deadline or a
  // request to end.
  void await(HANDLE handle);
  // The connection to one address; 0 when it is made, the error otherwise.
  int connectTo(const SocketAddress& address);
  // Waits for the send or receive that `started` (its call's result) began;
  // its byte count. Cancels it when the wait ends without it.
  DWORD complete(const char* what, int started);

  class UniqueSocket {
   public:
    UniqueSocket() = default;
    ~UniqueSocket() { reset(); }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;
    SOCKET get() const { return socket_; }
    bool valid() const { return socket_ != INVALID_SOCKET; }
    void reset(SOCKET socket = INVALID_SOCKET) {
      if (valid()) closesocket(socket_);
      socket_ = socket;
    }

   private:
    SOCKET socket_ = INVALID_SOCKET;
  };

  class WinsockUser {
   public:
    WinsockUser();
    ~WinsockUser();
    WinsockUser(const WinsockUser&) = delete;
    WinsockUser& operator=(const WinsockUser&) = delete;
  };

  WinsockUser winsock_;
  Win32EventLoop& loop_;
  const TransferDeadline& deadline_;
  UniqueHandle connectEvent_;
  std::unique_ptr<Io> io_;
  // After io_: closed first, which ends any operation still on it.
  UniqueSocket socket_;
};

}  // namespace rvz
