#include "platform/curl/curl_http_transfer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "feed_server.h"
#include "platform/posix/posix_event_loop.h"
#include "subprocess.h"
#include "temp_folder.h"
#include "transfer_cases.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;
using test::FeedServer;
using test::kFeedPath;
using test::TransferCase;

// tests/feed_server.py as a process of the test's own; for https with a
// certificate of a certificate authority made for the occasion.
class LinuxTransferServer : public test::TransferServer {
 public:
  explicit LinuxTransferServer(bool https) {
    if (https) {
      test::Subprocess made(
          {std::string(TEST_TOOLS_DIR) + "/make_test_certificates.sh", files_.path().string()});
      if (made.waitExit(30s) != 0) throw std::runtime_error("no test certificates: " + made.stderrText());
      tls_ = FeedServer::Tls{files_.path() / "cert.pem", files_.path() / "key.pem"};
    }
    server_ = std::make_unique<FeedServer>(tls_ ? &*tls_ : nullptr);
  }

  std::string base() const override { return server_->base(); }
  void setAnswer(const std::string& body) override { server_->setAnswer(body); }
  std::vector<std::string> requests() const override { return server_->requests(); }
  std::string certificateFile(const std::string& name) const override {
    return (files_.path() / name).string();
  }

 private:
  test::TempFolder files_;
  std::optional<FeedServer::Tls> tls_;
  std::unique_ptr<FeedServer> server_;
};

class ListeningPort : public test::SilentPort {
 public:
  ListeningPort() : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (!socket_.valid() || bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(socket_.get(), 8) != 0 ||
        getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  int port() const override { return port_; }

 private:
  UniqueFd socket_;
  int port_ = 0;
};

std::chrono::duration<double> threadCpuTime() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

INSTANTIATE_TEST_SUITE_P(Posix, TransferCase,
                         testing::Values(test::TransferHome{
                             "Posix", [] { return std::make_unique<test::TransferLoopOf<PosixEventLoop>>(); },
                             [](bool https) { return std::make_unique<LinuxTransferServer>(https); },
                             [] { return test::unusedPort(); },
                             [] { return std::make_unique<ListeningPort>(); }, threadCpuTime}),
                         [](const testing::TestParamInfo<test::TransferHome>& p) { return p.param.name; });

// (Under Wine, Schannel leaves the check against the system's store to
// Windows, and Wine does not make it: there only the check against a given
// authority, in the shared cases, can be seen.)
TEST(CurlHttpTransferOnPosix, CertificateOfAnAuthorityTheSystemDoesNotKnowIsRefused) {
  const LinuxTransferServer secure(true);
  PosixEventLoop loop;
  CurlHttpTransfer http(loop, loop);
  EXPECT_EQ(test::failureOf([&] { http.openUrl(secure.base() + kFeedPath); }),
            "TLS failure: certificate refused");
  EXPECT_TRUE(secure.requests().empty()) << "a request passed an unchecked certificate";
}

TEST(CurlHttpTransferOnPosix, WatchedDescriptorsWakeTheWaitAtOnce) {
  FeedServer server;
  PosixEventLoop loop;
  CurlHttpTransfer http(loop, loop);
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK), 0);
  const UniqueFd readEnd(pipeFds[0]);
  const UniqueFd writeEnd(pipeFds[1]);
  std::optional<Instant> arrived;
  const DescriptorWatch watch = loop.watch(readEnd.get(), {.readable = true}, [&](Readiness) {
    char byte;
    if (!arrived && read(readEnd.get(), &byte, 1) == 1) arrived = loop.now();
  });
  test::SubprocessOptions options;
  options.passDescriptor = writeEnd.get();
  const Instant start = loop.now();
  test::Subprocess writer({"sh", "-c", "sleep 0.3; echo x >&3"}, options);

  http.openUrl(server.base() + "/slow/2500" + kFeedPath);

  ASSERT_TRUE(arrived) << "the event was not delivered during the fetch";
  EXPECT_LT(*arrived - start, 1500ms) << "the wait did not wake for the event";
}

}  // namespace
}  // namespace rvz
