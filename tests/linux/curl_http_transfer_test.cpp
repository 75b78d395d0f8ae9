#include "platform/posix/curl_http_transfer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/failures.h"
#include "feed_server.h"
#include "platform/posix/posix_event_loop.h"
#include "subprocess.h"
#include "temp_folder.h"
#include "transfer_checks.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;
using test::failureOf;
using test::FeedServer;
using test::kFeedPath;

class CurlHttpTransferTest : public testing::Test {
 protected:
  std::string fetch(const std::string& path) { return http.openUrl(server.base() + path); }

  FeedServer server;
  PosixEventLoop loop;
  CurlHttpTransfer http{loop};
};

TEST_F(CurlHttpTransferTest, ReturnsTheBodyOfAGoodAnswer) {
  server.setAnswer("OK\n7\n12\nrest");
  EXPECT_EQ(fetch(kFeedPath), "OK\n7\n12\nrest");
}

TEST_F(CurlHttpTransferTest, SendsAPlainGetOfTheUrlWithNothingOfOurOwn) {
  fetch(kFeedPath);
  const std::string expected =
      "GET /tabs/ruvuzavizer_display.php?SubAction=Display&PointID=-3 HTTP/1.1\n"
      "Host: 127.0.0.1:" +
      std::to_string(server.port()) +
      "\n"
      "Accept: */*\n";
  EXPECT_EQ(server.requests(), std::vector<std::string>{expected});
}

TEST_F(CurlHttpTransferTest, FinalStatusOtherThan2xxFailsWhateverTheBody) {
  struct Case {
    std::string path;
    std::optional<std::string> failure;
  };
  const Case cases[] = {
      {"/status/404", "HTTP status 404"},
      {"/status/500", "HTTP status 500"},
      // An error page may well start with a good answer; it is still none.
      {"/status-ok/500", "HTTP status 500"},
      {"/status-ok/503", "HTTP status 503"},
      {"/status-ok/404", "HTTP status 404"},
      {"/status-ok/403", "HTTP status 403"},
      {"/status-ok/200", std::nullopt},
      {"/status-ok/203", std::nullopt},
      {"/redirect/status-ok/500", "HTTP status 500"},
  };
  for (const Case& c : cases) {
    std::string body;
    EXPECT_EQ(failureOf([&] { body = fetch(c.path + kFeedPath); }), c.failure) << c.path;
    if (!c.failure) {
      EXPECT_EQ(body, "OK\n5\n10\n") << c.path;
    }
  }
}

TEST_F(CurlHttpTransferTest, UrlWithoutAHostAfterTheSchemeIsNeverRequested) {
  const std::string hostAndPath = "127.0.0.1:" + std::to_string(server.port()) + kFeedPath;
  // curl on its own would read the first of these as a request to the
  // loopback server: "http:/" makes the path's first segment the host.
  for (const std::string& url : {"http:/" + hostAndPath, "http:///" + hostAndPath, "http:" + hostAndPath,
                                 std::string("http://"), std::string("http:"), std::string("http:/"),
                                 std::string("http://:80/x"), std::string("http://user@/x")}) {
    EXPECT_THROW(http.openUrl(url), FetchFailure) << url;
  }
  EXPECT_TRUE(server.requests().empty()) << server.requests().front();
}

TEST_F(CurlHttpTransferTest, FollowsARedirect) {
  EXPECT_EQ(fetch(std::string("/redirect") + kFeedPath), "OK\n5\n10\n");
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].substr(0, server.requests()[1].find('\n')),
            std::string("GET ") + kFeedPath + " HTTP/1.1");
}

TEST_F(CurlHttpTransferTest, RedirectsEndlesslyOrAwayFromHttpFail) {
  EXPECT_THROW(fetch("/redirect-loop/x"), FetchFailure);
  EXPECT_LE(server.requests().size(), 6u) << "the first request and at most five redirects";
  EXPECT_THROW(fetch("/redirect-ftp/x"), FetchFailure);
}

TEST_F(CurlHttpTransferTest, BodyUpToOneMebibyteIsAcceptedAndOneByteMoreFails) {
  const std::size_t limit = 1048576;
  EXPECT_EQ(fetch("/size/" + std::to_string(limit) + "/x").size(), limit);
  EXPECT_THROW(fetch("/size/" + std::to_string(limit + 1) + "/x"), FetchFailure);
}

TEST_F(CurlHttpTransferTest, OversizedBodiesFailWithOrWithoutALength) {
  EXPECT_THROW(fetch("/big/x"), FetchFailure);
  EXPECT_EQ(failureOf([&] { fetch("/big-chunked/x"); }), "The answer is larger than 1 MiB");
}

TEST_F(CurlHttpTransferTest, OversizedHeadersFailAsTooLarge) {
  // curl refuses the one long line as "out of memory" and the many lines
  // with a receive error of its own; both are the same fault of the answer.
  for (const std::string path : {"/long-header/1048576/x", "/many-headers/10485760/x"}) {
    EXPECT_EQ(failureOf([&] { fetch(path); }), "headers too large") << path;
  }
  EXPECT_EQ(fetch("/long-header/1000/x"), "OK\n5\n10\n") << "a header line of ordinary length";
  EXPECT_EQ(fetch("/many-headers/50000/x"), "OK\n5\n10\n") << "many headers of ordinary size";
}

TEST_F(CurlHttpTransferTest, RefusedConnectionFails) {
  const std::string url = "http://127.0.0.1:" + std::to_string(test::unusedPort()) + kFeedPath;
  const std::optional<std::string> failure = failureOf([&] { http.openUrl(url); });
  ASSERT_TRUE(failure) << "nothing listens, yet the fetch succeeded";
  EXPECT_EQ(*failure, "connection refused or the server unreachable");
}

TEST_F(CurlHttpTransferTest, ClosedConnectionWithoutAnAnswerFails) {
  EXPECT_THROW(fetch(std::string("/fail-first/0") + kFeedPath), FetchFailure);
  EXPECT_EQ(fetch(std::string("/fail-first/0") + kFeedPath), "OK\n5\n10\n") << "only the first is refused";
}

TEST_F(CurlHttpTransferTest, MalformedUrlFails) {
  EXPECT_THROW(http.openUrl("/tabs/x?PointID=1"), FetchFailure);
}

TEST_F(CurlHttpTransferTest, ServerThatNeverAnswersFailsAfterTheTimeout) {
  CurlHttpTransfer impatient(loop, 300ms);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf([&] { impatient.openUrl(server.base() + "/hang/x"); }),
            "time-out: no whole answer within 300 ms");
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, 290ms);
  EXPECT_LT(waited, 10s);
}

TEST_F(CurlHttpTransferTest, TimerTicksKeepComingWhileTheServerIsSlow) {
  test::expectTicksDuringASlowFetch(
      loop, [&](const std::string& path) { return fetch(path); }, 5u);
}

TEST_F(CurlHttpTransferTest, SlowAnswerIsAwaitedAsleep) {
  // This thread's time alone: the feed server answers from threads of its own.
  const auto cpuTime = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  };
  const auto cpuBefore = cpuTime();
  EXPECT_EQ(fetch(std::string("/slow/500") + kFeedPath), "OK\n5\n10\n");
  EXPECT_LT(cpuTime() - cpuBefore, 100ms) << "the wait spun instead of sleeping";
}

TEST_F(CurlHttpTransferTest, WatchedDescriptorsWakeTheWaitAtOnce) {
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

  fetch(std::string("/slow/2500") + kFeedPath);

  ASSERT_TRUE(arrived) << "the event was not delivered during the fetch";
  EXPECT_LT(*arrived - start, 1500ms) << "the wait did not wake for the event";
}

TEST_F(CurlHttpTransferTest, QuitDuringTheWaitCancelsTheFetch) {
  const Timer timer = loop.startTimer(100ms, [&] { loop.requestQuit(); });
  EXPECT_THROW(fetch("/hang/x"), Cancelled);
}

TEST(CurlHttpTransferTls, UntrustedCertificateIsRefused) {
  test::TempFolder files;
  const std::string cert = (files.path() / "cert.pem").string();
  const std::string key = (files.path() / "key.pem").string();
  std::optional<int> made;
  try {
    test::Subprocess openssl({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                              "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                              key, "-out", cert});
    made = openssl.waitExit(30s);
  } catch (const std::runtime_error&) {
  }
  if (made != 0) GTEST_SKIP() << "openssl cannot make a test certificate";
  const FeedServer::Tls tls{cert, key};
  FeedServer server(&tls);
  PosixEventLoop loop;
  CurlHttpTransfer http(loop);

  EXPECT_THROW(http.openUrl(server.base() + kFeedPath), FetchFailure);
  EXPECT_EQ(server.requests().size(), 0u) << "no request may pass an unchecked certificate";
}

}  // namespace
}  // namespace rvz
