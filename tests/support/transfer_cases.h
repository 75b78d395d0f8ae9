#pragma once

// The cases the HTTP transfer answers alike on every home, against
// tests/feed_server.py (on 127.0.0.1, started by the home's test). A home's
// test file includes this once and instantiates TransferCase with its maker:
//   INSTANTIATE_TEST_SUITE_P(Posix, TransferCase, testing::Values(TransferHome{...}), ...);

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/failures.h"
#include "never_answering_resolver.h"
#include "platform/curl/curl_http_transfer.h"
#include "platform/event_loop.h"
#include "platform/socket_watching.h"
#include "transfer_checks.h"

namespace rvz::test {

// A home's event loop, which also watches sockets.
class TransferLoop {
 public:
  virtual ~TransferLoop() = default;
  virtual EventLoop& loop() = 0;
  virtual SocketWatching& sockets() = 0;
};

template <typename Loop>
class TransferLoopOf : public TransferLoop {
 public:
  template <typename... Arguments>
  explicit TransferLoopOf(Arguments&&... arguments) : loop_(std::forward<Arguments>(arguments)...) {}
  EventLoop& loop() override { return loop_; }
  SocketWatching& sockets() override { return loop_; }

 private:
  Loop loop_;
};

// tests/feed_server.py as a home starts it.
class TransferServer {
 public:
  virtual ~TransferServer() = default;
  // "http://127.0.0.1:PORT" (https when started so), no final slash.
  virtual std::string base() const = 0;
  // From now on the plain feed path answers `body`.
  virtual void setAnswer(const std::string& body) = 0;
  // The request heads received so far, each its request line and headers,
  // each line ended by a line feed.
  virtual std::vector<std::string> requests() const = 0;
  // For https, a file of tests/make_test_certificates.sh, named as the home
  // names files: "ca.pem" of the authority that signed the server's
  // certificate, "other-ca.pem" of one that did not.
  virtual std::string certificateFile(const std::string& name) const = 0;
};

// A port on 127.0.0.1 that takes connections and never reads from them
// (listening, never accepting), for as long as the object lives.
class SilentPort {
 public:
  virtual ~SilentPort() = default;
  virtual int port() const = 0;
};

// How a home's test makes its loop and server, under a name for the title.
struct TransferHome {
  std::string name;
  std::function<std::unique_ptr<TransferLoop>()> makeLoop;
  // `https`: with a certificate of a certificate authority of the test's own.
  std::function<std::unique_ptr<TransferServer>(bool https)> startServer;
  // A port on 127.0.0.1 that nothing listens on.
  std::function<int()> unusedPort;
  std::function<std::unique_ptr<SilentPort>()> silentPort;
  // The CPU time this thread has used so far.
  std::function<std::chrono::duration<double>()> threadCpuTime;
  // The rows of the table the home's test system cannot stage, each with
  // why; the rest it must pass as they stand.
  std::vector<std::pair<std::string, std::string>> rowsNotStaged = {};
};

using namespace std::chrono_literals;

// The bound of the rows, short so that the ones that time out end soon.
inline constexpr std::chrono::milliseconds kRowBound = 1500ms;
inline const std::string kRowTimedOut = "time-out: no whole answer within 1500 ms";
inline const std::string kGoodAnswer = "OK\n5\n10\n";
inline constexpr std::size_t kMiB = std::size_t{1024} * 1024;

// What a request ends in: the answer's body, or the words of its failure.
struct Outcome {
  static Outcome answer(std::string body) { return {std::move(body), std::nullopt}; }
  static Outcome failure(std::string words) { return {{}, std::move(words)}; }

  std::string body;
  std::optional<std::string> failureWords;

  bool operator==(const Outcome&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  if (outcome.failureWords) return out << "failure \"" << *outcome.failureWords << '"';
  const std::string shown = outcome.body.size() > 40 ? outcome.body.substr(0, 40) + "..." : outcome.body;
  return out << "answer of " << outcome.body.size() << " bytes \"" << shown << '"';
}

struct TransferRow {
  const char* name;
  std::string path;  // after the server's base
  Outcome outcome;
  // The request line of the last request the server received, when it matters.
  std::optional<std::string> lastRequestLine = std::nullopt;
};

inline std::string feedBody(std::size_t bytes) { return "OK\n" + std::string(bytes - 3, 'x'); }

inline Outcome good() { return Outcome::answer(kGoodAnswer); }
inline Outcome failed(std::string words) { return Outcome::failure(std::move(words)); }

inline const std::string kRedirectsRefused = "Maximum (5) redirects followed";

// Every server the rows meet, and what the transfer makes of it.
inline const std::vector<TransferRow>& transferRows() {
  static const std::vector<TransferRow> rows = {
      // Statuses: an error page is no answer, even one that starts with "OK".
      {"NotFound", "/status/404/x", failed("HTTP status 404")},
      {"ServerError", "/status/500/x", failed("HTTP status 500")},
      {"ErrorPageThatReadsOk", "/status-ok/500/x", failed("HTTP status 500")},
      {"UnavailablePageThatReadsOk", "/status-ok/503/x", failed("HTTP status 503")},
      {"ForbiddenPageThatReadsOk", "/status-ok/403/x", failed("HTTP status 403")},
      {"Ok", "/status-ok/200/x", good()},
      {"NonAuthoritative", "/status-ok/203/x", good()},
      {"RedirectToAnErrorPage", "/redirect/status-ok/500/x", failed("HTTP status 500")},
      // Redirects.
      {"OneRedirect", std::string("/redirect") + kFeedPath, good(),
       std::string("GET ") + kFeedPath + " HTTP/1.1"},
      {"FiveRedirects", "/redirect/redirect/redirect/redirect/redirect/tabs/x", good(),
       "GET /tabs/x HTTP/1.1"},
      {"SixRedirects", "/redirect/redirect/redirect/redirect/redirect/redirect/tabs/x",
       failed(kRedirectsRefused)},
      {"EndlessRedirects", "/redirect-loop/x", failed(kRedirectsRefused)},
      {"RedirectToFtp", "/redirect-ftp/x", failed("redirect refused: not to an http or https URL")},
      {"RedirectToJustAQuery", "/redirect-to/tabs/x?to=%3FSubAction%3DDisplay%26PointID%3D1", good(),
       "GET /redirect-to/tabs/x?SubAction=Display&PointID=1 HTTP/1.1"},
      {"RedirectUpAFolder", "/redirect-to/tabs/x?to=..%2Ftabs%2Fok", good(),
       "GET /redirect-to/tabs/ok HTTP/1.1"},
      {"RedirectWithABlank", "/redirect-to/x?to=%2Ftabs%2Fa%20b", good(), "GET /tabs/a%20b HTTP/1.1"},
      {"RedirectWithACarriageReturn", "/redirect-to/x?to=%2Ftabs%2Fok%0DX-Injected%3A%201", good(),
       "GET /tabs/ok HTTP/1.1"},
      {"RedirectWithANul", "/redirect-to/x?to=%2Ftabs%2Fok%00X-Injected%3A%201", failed("Nul byte in header"),
       "GET /redirect-to/x?to=%2Ftabs%2Fok%00X-Injected%3A%201 HTTP/1.1"},
      {"RedirectOf300", "/redirect-to/x?to=%2Ftabs%2Fok&status=300", good(), "GET /tabs/ok HTTP/1.1"},
      {"RedirectWhoseChunkedBodyIsCut", "/raw/redirect-body-cut/x",
       failed("transfer closed with outstanding read data remaining")},
      // Followed: the server refuses the long request line.
      {"LocationOf100Kilobytes", "/raw/long-location/x", failed("HTTP status 414")},
      // Framing and headers.
      {"GzipThenChunked", "/raw/gzip-chunked/x", good()},
      {"LengthTwiceInOneHeader", "/raw/length-twice-in-one/x", good()},
      {"LengthWithAPlus", "/raw/length-with-plus/x", good()},
      {"FoldedHeaderLine", "/raw/folded-header/x", good()},
      {"ChunkedThenIdentity", "/raw/chunked-then-identity/x", good()},
      {"Http2StatusLine", "/raw/http2-status-line/x", failed("Unsupported HTTP version (2.0) in response")},
      {"SwitchingProtocolsBeforeTheAnswer", "/raw/switching-protocols-first/x", failed("HTTP status 101")},
      {"HeaderLineWithoutAColon", "/raw/header-without-colon/x", failed("Header without colon")},
      {"HeaderLineWithANul", "/raw/header-with-nul/x", failed("Nul byte in header")},
      {"AMebibyteOfContinueHeads", "/raw/a-mebibyte-of-continue/x", failed("headers too large")},
      // Sizes of the body and of the head.
      {"BodyOfOneMebibyte", "/size/" + std::to_string(kMiB) + "/x", Outcome::answer(feedBody(kMiB))},
      {"BodyOneByteOverOneMebibyte", "/size/" + std::to_string(kMiB + 1) + "/x",
       failed("The answer is larger than 1 MiB")},
      {"LargeBodyWithALength", "/big/x", failed("The answer is larger than 1 MiB")},
      {"LargeBodyInChunks", "/big-chunked/x", failed("The answer is larger than 1 MiB")},
      {"LengthOverTheLimitAnnouncedAlone", "/stall-big/x", failed("The answer is larger than 1 MiB")},
      {"HeadOfOneMebibyte", "/head/" + std::to_string(kMiB) + "/x", failed("headers too large")},
      {"HeadOneByteOverOneMebibyte", "/head/" + std::to_string(kMiB + 1) + "/x", failed("headers too large")},
      {"TenMegabytesOfHead", "/head/10000000/x", failed("headers too large")},
      {"OneHeaderLineOfOneMebibyte", "/long-header/" + std::to_string(kMiB) + "/x",
       failed("headers too large")},
      {"TenMegabytesOfHeaderLines", "/many-headers/10485760/x", failed("headers too large")},
      // curl's bounds: a header line up to 100 KiB, 300 KiB of head in all.
      {"HeaderLineUnder100Kibibytes", "/long-header/100000/x", good()},
      {"HeaderLineOver100Kibibytes", "/long-header/110000/x", failed("headers too large")},
      {"HeadUnder300Kibibytes", "/many-headers/300000/x", good()},
      {"HeadOver300Kibibytes", "/many-headers/310000/x", failed("headers too large")},
      {"HeaderLineOfOrdinaryLength", "/long-header/1000/x", good()},
      {"ManyHeadersOfOrdinarySize", "/many-headers/50000/x", good()},
      // Servers that stop, close or break.
      // curl ends the head at a clean close and finds the body empty.
      {"CleanCloseInTheHead", "/close-in-head/x", Outcome::answer("")},
      {"BodyShorterThanItsLength", "/short/x", failed("transfer closed with 93 bytes remaining to read")},
      {"LastChunkMissing", "/short-chunked/x",
       failed("transfer closed with outstanding read data remaining")},
      {"NothingAtAll", "/empty/x", failed("Empty reply from server")},
      {"ResetInTheHead", "/reset-in-head/x", failed("the connection broke during the answer")},
      {"ResetInTheBody", "/reset-in-body/x", failed("the connection broke during the answer")},
      {"NoAnswer", "/hang/x", failed(kRowTimedOut)},
      {"StopsInTheBody", "/stall/x", failed(kRowTimedOut)},
      {"ByteBySlowByte", "/drip/100/x", failed(kRowTimedOut)},
      {"ByteByVerySlowByte", "/drip/59000/x", failed(kRowTimedOut)},
  };
  return rows;
}

class TransferCase : public testing::TestWithParam<TransferHome> {
 protected:
  void SetUp() override {
    loop_ = GetParam().makeLoop();
    server_ = GetParam().startServer(false);
  }

  EventLoop& loop() { return loop_->loop(); }
  TransferServer& server() { return *server_; }
  CurlHttpTransfer transfer(std::chrono::milliseconds bound = CurlHttpTransfer::kDefaultTimeout,
                            std::string trusted = {}) {
    return CurlHttpTransfer(loop_->loop(), loop_->sockets(), bound, std::move(trusted));
  }
  std::string fetch(const std::string& path) { return transfer().openUrl(server_->base() + path); }

  static Outcome outcomeOf(CurlHttpTransfer& http, const std::string& url) {
    try {
      return Outcome::answer(http.openUrl(url));
    } catch (const FetchFailure& failure) {
      return Outcome::failure(failure.what());
    }
  }

 private:
  std::unique_ptr<TransferLoop> loop_;
  std::unique_ptr<TransferServer> server_;
};

// Each row within its bound, the loop's timers ticking meanwhile.
TEST_P(TransferCase, EveryServerOfTheTableGivesItsOutcome) {
  CurlHttpTransfer http = transfer(kRowBound);
  for (const TransferRow& row : transferRows()) {
    SCOPED_TRACE(row.name);
    const auto& notStaged = GetParam().rowsNotStaged;
    if (const auto skipped = std::find_if(notStaged.begin(), notStaged.end(),
                                          [&](const auto& entry) { return entry.first == row.name; });
        skipped != notStaged.end()) {
      std::cout << "Not staged here: " << row.name << ": " << skipped->second << '\n';
      continue;
    }
    std::vector<Instant> ticks;
    const Timer timer = loop().startTimer(100ms, [&] { ticks.push_back(loop().now()); });
    const Instant start = loop().now();

    EXPECT_EQ(outcomeOf(http, server().base() + row.path), row.outcome) << row.path;

    const auto took = loop().now() - start;
    EXPECT_LT(took, kRowBound + 1500ms) << "the bound did not hold";
    if (row.outcome.failureWords == kRowTimedOut) {
      EXPECT_GE(took, kRowBound);
      // Fourteen ticks fall in 1.5 s; a few may be lost to a busy machine.
      EXPECT_GE(ticks.size(), 10u) << "the wait held the ticks back";
    }
    if (row.lastRequestLine) {
      const std::vector<std::string> requests = server().requests();
      ASSERT_FALSE(requests.empty());
      EXPECT_EQ(requests.back().substr(0, requests.back().find('\n')), *row.lastRequestLine);
    }
  }
  for (const std::string& request : server().requests()) {
    EXPECT_EQ(request.find("\nX-Injected"), std::string::npos) << "a Location's control byte was sent on";
    EXPECT_EQ(request.find('\r'), std::string::npos) << "a Location's control byte was sent on";
  }
}

TEST_P(TransferCase, ReturnsTheBodyOfAGoodAnswer) {
  server().setAnswer("OK\n7\n12\nrest");
  EXPECT_EQ(fetch(kFeedPath), "OK\n7\n12\nrest");
}

TEST_P(TransferCase, SendsAPlainGetOfTheUrlWithNothingOfOurOwn) {
  fetch(kFeedPath);
  const std::string base = server().base();
  const std::string expected = std::string("GET ") + kFeedPath +
                               " HTTP/1.1\nHost: " + base.substr(base.find("//") + 2) + "\nAccept: */*\n";
  EXPECT_EQ(server().requests(), std::vector<std::string>{expected});
}

TEST_P(TransferCase, CredentialsInTheBaseAreSentAsBasicAuthentication) {
  const std::string base = server().base();
  EXPECT_EQ(transfer().openUrl("http://user:secret@" + base.substr(base.find("//") + 2) + kFeedPath),
            kGoodAnswer);
  ASSERT_EQ(server().requests().size(), 1u);
  EXPECT_NE(server().requests()[0].find("\nAuthorization: Basic dXNlcjpzZWNyZXQ=\n"), std::string::npos)
      << server().requests()[0];
}

TEST_P(TransferCase, NonAsciiInTheBaseIsSentPercentEncoded) {
  EXPECT_EQ(fetch("/tabs/caf\xc3\xa9/x"), kGoodAnswer);
  ASSERT_EQ(server().requests().size(), 1u);
  EXPECT_EQ(server().requests()[0].substr(0, server().requests()[0].find('\n')),
            "GET /tabs/caf%c3%a9/x HTTP/1.1");
}

TEST_P(TransferCase, UrlWithoutAHostAfterTheSchemeOrOfAnotherSchemeIsNeverRequested) {
  const std::string base = server().base();
  const std::string hostAndPath = base.substr(base.find("//") + 2) + kFeedPath;
  // curl on its own would read the first of these as a request to the
  // loopback server: "http:/" makes the path's first segment the host.
  for (const std::string& url :
       {"http:/" + hostAndPath, "http:///" + hostAndPath, "http:" + hostAndPath, std::string("http://"),
        std::string("http:"), std::string("http:/"), std::string("http://:80/x"),
        std::string("http://user@/x"), std::string("/tabs/x?PointID=1"), std::string()}) {
    EXPECT_TRUE(failureOf([&] { transfer().openUrl(url); })) << url;
  }
  for (const std::string& url :
       {"ftp://" + hostAndPath, std::string("file:///etc/hostname"), "gopher://" + hostAndPath}) {
    EXPECT_EQ(failureOf([&] { transfer().openUrl(url); }), "not an http or https URL") << url;
  }
  EXPECT_TRUE(server().requests().empty()) << server().requests().front();
}

TEST_P(TransferCase, RefusedConnectionFails) {
  const std::string url = "http://127.0.0.1:" + std::to_string(GetParam().unusedPort()) + kFeedPath;
  EXPECT_EQ(failureOf([&] { transfer().openUrl(url); }), "connection refused or the server unreachable");
}

TEST_P(TransferCase, ClosedConnectionWithoutAnAnswerFailsOnlyThatOnce) {
  EXPECT_EQ(failureOf([&] { fetch(std::string("/fail-first/0") + kFeedPath); }), "Empty reply from server");
  EXPECT_EQ(fetch(std::string("/fail-first/0") + kFeedPath), kGoodAnswer);
}

TEST_P(TransferCase, ServerThatNeverAnswersFailsAtTheBound) {
  CurlHttpTransfer impatient = transfer(300ms);
  const Instant start = loop().now();
  EXPECT_EQ(failureOf([&] { impatient.openUrl(server().base() + "/hang/x"); }),
            "time-out: no whole answer within 300 ms");
  const auto waited = loop().now() - start;
  EXPECT_GE(waited, 290ms);
  EXPECT_LT(waited, 5s);
}

TEST_P(TransferCase, TimerTicksKeepComingWhileTheServerIsSlow) {
  CurlHttpTransfer http = transfer();
  expectTicksDuringASlowFetch(
      loop(), [&](const std::string& path) { return http.openUrl(server().base() + path); }, 10u);
}

TEST_P(TransferCase, SlowAnswerIsAwaitedAsleep) {
  // Set against a quick request: what a request costs to set up (more
  // under Wine) is not the wait's.
  const auto cpuOf = [&](const std::string& path) {
    const auto before = GetParam().threadCpuTime();
    EXPECT_EQ(fetch(path), kGoodAnswer) << path;
    return GetParam().threadCpuTime() - before;
  };
  cpuOf(kFeedPath);  // what curl and the system set up at the first request
  const auto quick = cpuOf(kFeedPath);
  const auto slow = cpuOf(std::string("/slow/1000") + kFeedPath);
  EXPECT_LT(slow - quick, 100ms) << "the wait spun instead of sleeping";
}

TEST_P(TransferCase, QuitIsHonouredAtOnceInEveryStateOfTheRequestAndTheNextOneWorks) {
  for (const char* path : {"/hang/x", "/drip/100/x", "/stall/x"}) {
    const auto loopOwner = GetParam().makeLoop();
    CurlHttpTransfer http(loopOwner->loop(), loopOwner->sockets());
    const Timer timer = loopOwner->loop().startTimer(300ms, [&] { loopOwner->loop().requestQuit(); });
    const Instant start = loopOwner->loop().now();
    EXPECT_THROW(http.openUrl(server().base() + path), Cancelled) << path;
    EXPECT_LT(loopOwner->loop().now() - start, 1s) << path;
  }
  EXPECT_EQ(fetch(kFeedPath), kGoodAnswer);
}

// Run by tests/with_a_resolver_that_never_answers.sh (a test of its own on
// each home), where the look-up of any name lasts longer than the test.
TEST_P(TransferCase, LookUpThatNeverEndsHoldsUpNothingAndAStopEndsIt) {
  if (!resolverNeverAnswers()) GTEST_SKIP() << "runs where no name look-up ends";
  const std::string url = std::string(kNeverAnsweringBase) + kFeedPath;
  {
    CurlHttpTransfer http = transfer(kRowBound);
    std::vector<Instant> ticks;
    const Timer timer = loop().startTimer(100ms, [&] { ticks.push_back(loop().now()); });
    const Instant start = loop().now();
    EXPECT_EQ(failureOf([&] { http.openUrl(url); }), kRowTimedOut);
    const auto took = loop().now() - start;
    EXPECT_GE(took, kRowBound);
    EXPECT_LT(took, kRowBound + 1s) << "the request's end waited for the look-up";
    EXPECT_GE(ticks.size(), 10u) << "the wait held the ticks back";
  }
  const auto loopOwner = GetParam().makeLoop();
  CurlHttpTransfer http(loopOwner->loop(), loopOwner->sockets());
  const Timer timer = loopOwner->loop().startTimer(300ms, [&] { loopOwner->loop().requestQuit(); });
  const Instant start = loopOwner->loop().now();
  EXPECT_THROW(http.openUrl(url), Cancelled);
  EXPECT_LT(loopOwner->loop().now() - start, 1s) << "the stop waited for the look-up";
}

TEST_P(TransferCase, HttpsIsTrustedThroughTheGivenAuthorityAndNoOther) {
  const std::unique_ptr<TransferServer> secure = GetParam().startServer(true);
  // By name: curl's check on Schannel matches no address against a
  // certificate.
  const std::string base = secure->base();
  const std::string url = "https://localhost" + base.substr(base.rfind(':')) + kFeedPath;
  EXPECT_EQ(
      failureOf([&] {
        transfer(CurlHttpTransfer::kDefaultTimeout, secure->certificateFile("other-ca.pem")).openUrl(url);
      }),
      "TLS failure: certificate refused");
  EXPECT_TRUE(secure->requests().empty()) << "a request passed an unchecked certificate";

  EXPECT_EQ(transfer(CurlHttpTransfer::kDefaultTimeout, secure->certificateFile("ca.pem")).openUrl(url),
            kGoodAnswer);
  EXPECT_EQ(secure->requests().size(), 1u);
}

TEST_P(TransferCase, TlsHandshakeThatNeverEndsFailsAtTheBoundAndAStopEndsIt) {
  const std::unique_ptr<SilentPort> silent = GetParam().silentPort();
  const std::string url = "https://127.0.0.1:" + std::to_string(silent->port()) + kFeedPath;
  {
    CurlHttpTransfer http = transfer(kRowBound);
    const Instant start = loop().now();
    EXPECT_EQ(failureOf([&] { http.openUrl(url); }), kRowTimedOut);
    EXPECT_LT(loop().now() - start, kRowBound + 1500ms);
  }
  const auto loopOwner = GetParam().makeLoop();
  CurlHttpTransfer http(loopOwner->loop(), loopOwner->sockets());
  const Timer timer = loopOwner->loop().startTimer(300ms, [&] { loopOwner->loop().requestQuit(); });
  const Instant start = loopOwner->loop().now();
  EXPECT_THROW(http.openUrl(url), Cancelled);
  EXPECT_LT(loopOwner->loop().now() - start, 1s);
}

TEST_P(TransferCase, HttpsToAServerThatSpeaksNoTlsFails) {
  const std::string base = server().base();
  const Instant start = loop().now();
  EXPECT_EQ(failureOf([&] { transfer().openUrl("https://" + base.substr(base.find("//") + 2) + kFeedPath); }),
            "TLS failure: no secure connection");
  EXPECT_LT(loop().now() - start, 5s);
}

}  // namespace rvz::test
