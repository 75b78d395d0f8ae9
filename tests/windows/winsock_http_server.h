#pragma once

// A feed server on 127.0.0.1 inside the Windows test program: under Wine the
// test cannot start tests/feed_server.py, so it serves the same paths itself,
// one thread per connection. The first path segment picks the behaviour:
//
//   /status/CODE/...      an HTML error page with that status
//   /redirect/REST        302 to /REST
//   /redirect-ftp/...     302 to an ftp:// URL
//   /hang/...             accepts the request and never answers
//   /stall/...            sends the head and part of the body, then nothing
//   /stall-big/...        announces a 2 MiB body, sends its head, then nothing
//   /slow/MS/REST         waits MS milliseconds, then answers like /REST
//   /big/...              a 2 MiB body with a Content-Length
//   /size/N/...           a body of exactly N bytes, in chunks, without a length
//   /drip/MS/...          announces 200 bytes, then sends one every MS milliseconds
//   /head/N/...           a good answer whose head is N bytes long
//   /header-line/N/...    a good answer with one header line of N bytes
//   /close-in-head/...    part of a head, then a clean close
//   /short/...            "OK\n5\n1\n" of an announced 100 bytes, then a clean close
//   /short-chunked/...    a first chunk, then a clean close
//   /empty/...            closes without sending anything
//   anything else         the answer set with setAnswer, else "OK\n5\n10\n"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace rvz::test {

class WinsockHttpServer {
 public:
  // Listens on a free port; throws std::runtime_error when it cannot.
  WinsockHttpServer() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = loopback(0);
    int length = sizeof address;
    if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, SOMAXCONN) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      closesocket(listener_);
      WSACleanup();
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptConnections(); });
  }

  ~WinsockHttpServer() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
      for (const SOCKET client : clients_) shutdown(client, SD_BOTH);
    }
    stopped_.notify_all();
    closesocket(listener_);
    acceptor_.join();
    for (std::thread& worker : workers_) worker.join();
    WSACleanup();
  }

  WinsockHttpServer(const WinsockHttpServer&) = delete;
  WinsockHttpServer& operator=(const WinsockHttpServer&) = delete;

  // "http://127.0.0.1:PORT", no final slash.
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  // From now on the plain paths answer `body`.
  void setAnswer(const std::string& body) {
    const std::lock_guard lock(mutex_);
    answer_ = body;
  }

  // The request heads received so far: the request line, then one
  // "Name: value" line per header, each ended by a line feed.
  std::vector<std::string> requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
  }

  // A port on 127.0.0.1 that nothing listens on (bound, then closed again).
  static int unusedPort() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
    const SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = loopback(0);
    int length = sizeof address;
    const bool bound = probe != INVALID_SOCKET &&
                       bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                       getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    closesocket(probe);
    WSACleanup();
    if (!bound) throw std::runtime_error("cannot bind on 127.0.0.1");
    return ntohs(address.sin_port);
  }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }

  void acceptConnections() {
    for (;;) {
      const SOCKET client = accept(listener_, nullptr, nullptr);
      const std::lock_guard lock(mutex_);
      if (client == INVALID_SOCKET || stopping_) {
        if (client != INVALID_SOCKET) closesocket(client);
        return;
      }
      clients_.push_back(client);
      workers_.emplace_back([this, client] { serveConnection(client); });
    }
  }

  void serveConnection(SOCKET client) {
    std::string head;
    char buffer[4096];
    // A request starts with its method; anything else (a TLS handshake) is
    // answered by closing the connection.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536 &&
           (head.empty() || std::isupper(static_cast<unsigned char>(head[0])))) {
      const int got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    const std::size_t end = head.find("\r\n\r\n");
    if (end != std::string::npos) {
      head.resize(end + 2);
      std::string recorded;
      for (const char c : head) {
        if (c != '\r') recorded += c;
      }
      const std::size_t pathStart = head.find(' ') + 1;
      const std::string path = head.substr(pathStart, head.find(' ', pathStart) - pathStart);
      {
        const std::lock_guard lock(mutex_);
        requests_.push_back(recorded);
      }
      serve(client, path);
    }
    shutdown(client, SD_SEND);
    const std::lock_guard lock(mutex_);
    clients_.erase(std::find(clients_.begin(), clients_.end(), client));
    closesocket(client);
  }

  // The first path segment and what follows it.
  static std::pair<std::string, std::string> split(const std::string& path) {
    const std::size_t slash = path.find('/', 1);
    if (slash == std::string::npos) return {path.substr(1), ""};
    return {path.substr(1, slash - 1), path.substr(slash)};
  }

  void serve(SOCKET client, const std::string& path) {
    static const std::string kGoodHead = "HTTP/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n";
    const auto [first, rest] = split(path);
    if (first == "status") {
      const auto [code, ignored] = split(rest);
      answer(client, code + " Error", "<html><body><h1>Error</h1></body></html>\n");
    } else if (first == "redirect") {
      redirect(client, rest);
    } else if (first == "redirect-ftp") {
      redirect(client, "ftp://127.0.0.1/tabs/ruvuzavizer_display.php");
    } else if (first == "hang") {
      waitForStop();
    } else if (first == "stall") {
      if (sendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nOK\n5\n")) {
        waitForStop();
      }
    } else if (first == "stall-big") {
      if (sendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 2097152\r\nConnection: close\r\n\r\n")) {
        waitForStop();
      }
    } else if (first == "slow") {
      const auto [ms, after] = split(rest);
      std::unique_lock lock(mutex_);
      if (stopped_.wait_for(lock, std::chrono::milliseconds(std::stoi(ms)), [this] { return stopping_; })) {
        return;
      }
      lock.unlock();
      serve(client, after);
    } else if (first == "big") {
      answer(client, "200 OK", "OK\n" + std::string(2 * 1024 * 1024 - 3, 'x'));
    } else if (first == "size") {
      const auto [bytes, ignored] = split(rest);
      answerChunked(client, "OK\n" + std::string(std::stoul(bytes) - 3, 'x'));
    } else if (first == "drip") {
      const auto [ms, ignored] = split(rest);
      if (!sendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 200\r\nConnection: close\r\n\r\n")) {
        return;
      }
      for (int sent = 0; sent < 200; ++sent) {
        std::unique_lock lock(mutex_);
        if (stopped_.wait_for(lock, std::chrono::milliseconds(std::stoi(ms)), [this] { return stopping_; })) {
          break;
        }
        lock.unlock();
        if (!sendAll(client, "x")) break;
      }
    } else if (first == "head") {
      // The good head padded with one header to N bytes in all.
      const auto [bytes, ignored] = split(rest);
      const std::size_t padding = std::stoul(bytes) - kGoodHead.size() - std::string("X: \r\n\r\n").size();
      sendAll(client, kGoodHead + "X: " + std::string(padding, 'a') + "\r\n\r\nOK\n5\n10\n");
    } else if (first == "header-line") {
      const auto [bytes, ignored] = split(rest);
      sendAll(client, kGoodHead + "X: " + std::string(std::stoul(bytes) - 5, 'a') + "\r\n\r\nOK\n5\n10\n");
    } else if (first == "close-in-head") {
      sendAll(client, "HTTP/1.1 200 OK\r\nContent-Le");
    } else if (first == "short") {
      sendAll(client, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nOK\n5\n1\n");
    } else if (first == "short-chunked") {
      sendAll(
          client,
          "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n7\r\nOK\n5\n1\n\r\n");
    } else if (first == "empty") {
    } else {
      std::unique_lock lock(mutex_);
      const std::string body = answer_;
      lock.unlock();
      answer(client, "200 OK", body);
    }
  }

  void waitForStop() {
    std::unique_lock lock(mutex_);
    stopped_.wait(lock, [this] { return stopping_; });
  }

  static bool sendAll(SOCKET client, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const int n = send(client, bytes.data() + sent,
                         static_cast<int>(std::min<std::size_t>(bytes.size() - sent, 1 << 20)), 0);
      if (n <= 0) return false;  // the client gave up, as it may
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }

  static void answer(SOCKET client, const std::string& status, const std::string& body,
                     const std::string& extraHeaders = "") {
    sendAll(client, "HTTP/1.1 " + status +
                        "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body);
  }

  static void redirect(SOCKET client, const std::string& location) {
    answer(client, "302 Found", "", "Location: " + location + "\r\n");
  }

  static void answerChunked(SOCKET client, const std::string& body) {
    if (!sendAll(client,
                 "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n"
                 "Connection: close\r\n\r\n")) {
      return;
    }
    constexpr std::size_t kChunk = 64 * 1024;
    for (std::size_t start = 0; start < body.size(); start += kChunk) {
      const std::string part = body.substr(start, kChunk);
      char size[16];
      std::snprintf(size, sizeof size, "%zx\r\n", part.size());
      if (!sendAll(client, size + part + "\r\n")) return;
    }
    sendAll(client, "0\r\n\r\n");
  }

  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::vector<SOCKET> clients_;
  std::vector<std::thread> workers_;
  std::vector<std::string> requests_;
  std::string answer_ = "OK\n5\n10\n";
};

}  // namespace rvz::test
