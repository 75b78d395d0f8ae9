#include "feed_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/posix/unique_fd.h"
#include "transfer_checks.h"
#include "wait_for.h"

namespace rvz::test {

FeedServer::FeedServer(const Tls* tls) {
  // Written before the server starts, so the answer file is there from its first moment.
  setAnswer("OK\n5\n10\n");
  std::vector<std::string> argv = {"python3",  std::string(TEST_TOOLS_DIR) + "/feed_server.py",
                                   "--answer", (files_.path() / "answer").string(),
                                   "--record", (files_.path() / "requests").string()};
  if (tls) {
    argv.insert(argv.end(), {"--tls", tls->certificate.string(), tls->key.string()});
    scheme_ = "https";
  }
  process_ = std::make_unique<Subprocess>(argv);
  // The newline shows that the port has been printed whole; a server that exits early ends the
  // wait before the 20 seconds are over.
  const bool up = waitFor(
      [this] { return process_->stdoutText().find('\n') != std::string::npos || !process_->running(); },
      std::chrono::seconds(20));
  const std::string out = process_->stdoutText();
  if (!up || out.find('\n') == std::string::npos) {
    throw std::runtime_error("the feed server did not start: " + process_->stderrText());
  }
  port_ = std::stoi(out);
}

std::string FeedServer::base() const { return scheme_ + "://127.0.0.1:" + std::to_string(port_); }

void FeedServer::setAnswer(const std::string& body) { files_.write("answer", body); }

std::vector<std::string> FeedServer::requests() const {
  std::ifstream in(files_.path() / "requests", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return recordedRequests(text.str());
}

int unusedPort() {
  const UniqueFd socket(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname() then reads back.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (!socket.valid() || bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("cannot find a free port");
  }
  return ntohs(address.sin_port);
}

}  // namespace rvz::test
