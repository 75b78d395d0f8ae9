/*
 * Looks up a host, connects to the first address that accepts, and then carries bytes over that
 * socket with overlapped calls. Each wait goes through await, which runs the event loop and turns
 * a quit or a missed deadline into an exception. sendAll and receive both fill the one shared io_,
 * start their call and pass its result to complete, so only one operation can be in flight at a
 * time.
 */
#include "platform/windows/winsock_connection.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include "common/failures.h"

namespace rvz {
namespace {

// Enough for any answer's pieces; the reader asks for 16 KiB at a time.
constexpr std::size_t kIoBytes = std::size_t{64} * 1024;

// How long a cancelled send or receive may take to let go of its buffer.
constexpr DWORD kCancelWaitMs = 2000;

// In the words the Linux build's journal uses for the same faults.
std::string socketFailure(const char* what, int error) {
  switch (error) {
    case WSAECONNRESET:
      return std::string(what) + " failure: Connection reset by peer";
    case WSAECONNABORTED:
      return std::string(what) + " failure: Software caused connection abort";
    default:
      return std::string(what) + " failure: error " + std::to_string(error);
  }
}

}  // namespace

// Startup calls are counted, so this pairs with the WSACleanup in the destructor. A throw here
// skips that destructor, leaving the count balanced.
WinsockConnection::WinsockUser::WinsockUser() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw FetchFailure("Winsock cannot be started");
}

WinsockConnection::WinsockUser::~WinsockUser() { WSACleanup(); }

WinsockConnection::WinsockConnection(Win32EventLoop& loop, const std::string& host, std::uint16_t port,
                                     const TransferDeadline& deadline)
    : loop_(loop), deadline_(deadline), connectEvent_(WSACreateEvent()), io_(std::make_unique<Io>()) {
  // Manual reset matters: await may test the event more than once, and an auto-reset event would
  // be consumed by the first successful test.
  io_->done.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!connectEvent_.valid() || !io_->done.valid()) throw FetchFailure("The request cannot be set up");

  const WinsockNameLookup lookup(host, port);
  await(lookup.done());
  const std::vector<SocketAddress> addresses = lookup.addresses();
  if (addresses.empty()) throw FetchFailure("host not found");

  // One deadline covers all the addresses. A refused address moves on to the next, while a timeout
  // or quit thrown by await ends the whole attempt.
  for (const SocketAddress& address : addresses) {
    if (connectTo(address) == 0) return;
    socket_.reset();
  }
  throw FetchFailure("connection refused or the server unreachable");
}

int WinsockConnection::connectTo(const SocketAddress& address) {
  // A signal left by the previous address would otherwise end the next wait at once.
  WSAResetEvent(connectEvent_.get());
  socket_.reset(socket(address.get()->sa_family, SOCK_STREAM, IPPROTO_TCP));
  if (!socket_.valid()) return WSAGetLastError();
  // Also makes the socket non-blocking, for the connection only.
  if (WSAEventSelect(socket_.get(), connectEvent_.get(), FD_CONNECT) != 0) return WSAGetLastError();
  int error = 0;
  if (connect(socket_.get(), address.get(), address.length) != 0) {
    error = WSAGetLastError();
    // Waking without FD_CONNECT recorded keeps the error at WSAEWOULDBLOCK and waits again; a
    // successful connection stores 0 and ends the loop.
    while (error == WSAEWOULDBLOCK) {
      await(connectEvent_.get());
      WSANETWORKEVENTS events{};
      if (WSAEnumNetworkEvents(socket_.get(), connectEvent_.get(), &events) != 0) return WSAGetLastError();
      if ((events.lNetworkEvents & FD_CONNECT) != 0) error = events.iErrorCode[FD_CONNECT_BIT];
    }
  }
  if (error != 0) return error;
  // Sends and receives are overlapped: Wine's non-blocking receive reports
  // a reset connection as a clean end, its overlapped one as the reset.
  u_long blocking = 0;
  // The event selection has to be dropped first, since Winsock refuses to make a socket blocking
  // while one is active.
  if (WSAEventSelect(socket_.get(), nullptr, 0) != 0 ||
      ioctlsocket(socket_.get(), static_cast<long>(FIONBIO), &blocking) != 0) {
    return WSAGetLastError();
  }
  return 0;
}

void WinsockConnection::await(HANDLE handle) {
  const auto signalled = [handle] { return WaitForSingleObject(handle, 0) == WAIT_OBJECT_0; };
  loop_.waitUntil(signalled, deadline_.at, handle);
  // Tested before quit and deadline, so an operation that finished just in time still counts.
  if (signalled()) return;
  if (loop_.quitRequested()) throw Cancelled();
  throw FetchFailure(deadline_.timeoutReason);
}

DWORD WinsockConnection::complete(const char* what, int started) {
  // A result of 0 means the call finished at once; its event is set all the same, so both cases
  // share the wait below.
  if (started != 0) {
    if (const int error = WSAGetLastError(); error != WSA_IO_PENDING) {
      throw FetchFailure(socketFailure(what, error));
    }
  }
  try {
    await(io_->done.get());
  } catch (...) {
    CancelIoEx(reinterpret_cast<HANDLE>(socket_.get()), &io_->overlapped);
    // NOTE: the system writes into io_ until the cancelled operation ends;
    // should it not end, io_ is left to it rather than freed under it.
    if (WaitForSingleObject(io_->done.get(), kCancelWaitMs) != WAIT_OBJECT_0)
      static_cast<void>(io_.release());
    // io_ may be null by now, so the connection cannot be used after this.
    throw;
  }
  DWORD bytes = 0;
  DWORD flags = 0;
  if (WSAGetOverlappedResult(socket_.get(), &io_->overlapped, &bytes, FALSE, &flags) == FALSE) {
    throw FetchFailure(socketFailure(what, WSAGetLastError()));
  }
  return bytes;
}

void WinsockConnection::sendAll(std::string_view bytes) {
  // With full sends, 150000 bytes go out as 65536, 65536 and 18928. Each piece is copied into io_,
  // so an abandoned send never reads the caller's memory.
  while (!bytes.empty()) {
    io_->bytes.assign(bytes.begin(),
                      bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), kIoBytes)));
    ResetEvent(io_->done.get());
    io_->overlapped = WSAOVERLAPPED{};
    io_->overlapped.hEvent = io_->done.get();
    WSABUF buffer{static_cast<ULONG>(io_->bytes.size()), io_->bytes.data()};
    const DWORD sent =
        complete("Send", WSASend(socket_.get(), &buffer, 1, nullptr, 0, &io_->overlapped, nullptr));
    // Without this, a send that takes nothing would repeat for ever.
    if (sent == 0) throw FetchFailure("Send failure: the connection is closed");
    bytes.remove_prefix(std::min<std::size_t>(sent, bytes.size()));
  }
}

std::size_t WinsockConnection::receive(char* into, std::size_t most) {
  io_->bytes.resize(std::min(most, kIoBytes));
  ResetEvent(io_->done.get());
  io_->overlapped = WSAOVERLAPPED{};
  io_->overlapped.hEvent = io_->done.get();
  WSABUF buffer{static_cast<ULONG>(io_->bytes.size()), io_->bytes.data()};
  DWORD flags = 0;
  const DWORD got =
      complete("Recv", WSARecv(socket_.get(), &buffer, 1, nullptr, &flags, &io_->overlapped, nullptr));
  std::memcpy(into, io_->bytes.data(), std::min<std::size_t>(got, most));
  // For a nonzero `most`, 0 means the peer has closed its side; fewer bytes than asked for is
  // normal.
  return std::min<std::size_t>(got, most);
}

}  // namespace rvz
