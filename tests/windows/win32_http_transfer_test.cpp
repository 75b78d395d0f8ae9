/*
 * Runs the HTTP transfer against a server on the local machine and checks the answer, the text of
 * each failure and the time taken. A fetch blocks its caller while the event loop goes on running,
 * so timers and window messages started before the call are expected to act in the middle of it.
 * Tests that provoke a time-out build a second transfer with a short deadline on the same loop.
 * Resets and TLS certificates need a server started as a Unix program, and those tests skip
 * themselves where it cannot be started.
 */
#include "platform/windows/win32_http_transfer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "common/failures.h"
#include "platform/windows/win32_event_loop.h"
#include "temp_folder.h"
#include "transfer_checks.h"
#include "wait_for.h"
#include "winsock_http_server.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;
using test::failureOf;
using test::kFeedPath;
using test::WinsockHttpServer;

// Builds the redirect chains: repeated("/redirect", 2) gives "/redirect/redirect", and zero times
// gives an empty string.
std::string repeated(const std::string& part, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += part;
  return all;
}

// The member order matters: the transfer holds on to the loop, so it is declared after it and
// destroyed before it.
class Win32HttpTransferTest : public testing::Test {
 protected:
  std::string fetch(const std::string& path) { return http.openUrl(server.base() + path); }

  WinsockHttpServer server;
  Win32EventLoop loop{L"Win32HttpTransferTest"};
  Win32HttpTransfer http{loop};
};

TEST_F(Win32HttpTransferTest, ProgramWaitsAMinuteForTheWholeRequest) {
  EXPECT_EQ(Win32HttpTransfer::kDefaultTimeout, 60s);
}

TEST_F(Win32HttpTransferTest, ReturnsTheBodyOfAGoodAnswer) {
  server.setAnswer("OK\n7\n12\nrest");
  EXPECT_EQ(fetch(kFeedPath), "OK\n7\n12\nrest");
}

TEST_F(Win32HttpTransferTest, SendsAPlainGetOfTheUrlWithNothingOfOurOwn) {
  fetch(kFeedPath);
  // The recorded head is compared whole, so an added header such as User-Agent fails the test, and
  // so does a second request. The record ends its lines with a bare \n.
  const std::string expected = std::string("GET ") + kFeedPath +
                               " HTTP/1.1\n"
                               "Host: 127.0.0.1:" +
                               std::to_string(server.port()) +
                               "\n"
                               "Connection: close\n";
  EXPECT_EQ(server.requests(), std::vector<std::string>{expected});
}

TEST_F(Win32HttpTransferTest, FollowsUpToFiveRedirects) {
  EXPECT_EQ(fetch(repeated("/redirect", 5) + kFeedPath), "OK\n5\n10\n");
  const std::vector<std::string> requests = server.requests();
  // Five redirects and the final fetch make six requests. The sixth must ask for the plain feed
  // path, with no redirect part left over.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests.back().substr(0, requests.back().find('\n')),
            std::string("GET ") + kFeedPath + " HTTP/1.1");
}

// One text serves two refusals: the sixth redirect, and a redirect that leaves http and https.
constexpr const char* kRedirectRefused = "redirect refused (more than 5 or to another scheme)";

struct FailureCase {
  const char* name;
  std::string path;
  std::string message;
};

// Each row gives a path that makes the server misbehave and the exact text expected. Six redirects
// and one byte over the limit are the first values refused; the last accepted ones, five and the
// limit itself, have tests of their own.
const FailureCase kFailures[] = {
    {"NotFound", "/status/404/x", "HTTP status 404"},
    {"ServerError", "/status/500/x", "HTTP status 500"},
    {"SixRedirects", repeated("/redirect", 6) + kFeedPath, kRedirectRefused},
    {"RedirectToFtp", "/redirect-ftp/x", kRedirectRefused},
    {"LargeWithLength", "/big/x", "The answer is larger than 1 MiB"},
    {"OneByteOverTheLimit", "/size/" + std::to_string(Win32HttpTransfer::kMaxBodyBytes + 1) + "/x",
     "The answer is larger than 1 MiB"},
};

class FailingAnswer : public Win32HttpTransferTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailingAnswer, IsAFetchFailureThatSaysWhy) {
  // failureOf gives an optional text, so a fetch that unexpectedly succeeds compares unequal too.
  EXPECT_EQ(failureOf([&] { fetch(GetParam().path); }), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(Answers, FailingAnswer, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& p) { return p.param.name; });

// Whatever a server does, the transfer ends in an answer or a failure that
// says why, in the Linux build's words, within its one deadline, and the
// loop's timers keep ticking meanwhile.
struct HostileCase {
  const char* name;
  std::string path;
  std::optional<std::string> body;  // the answer, or nothing when the transfer fails
  // Compared only when body holds nothing; rows that expect an answer leave it empty.
  std::string failure;
};

// The number must match the 1500 ms deadline given to the transfer in the test below. The table
// copies this string while it is initialised, so the definition has to stay above the table.
const std::string kTimedOut = "time-out: no whole answer within 1500 ms";
const std::size_t kMaxHead = 1024 * 1024;

// An empty string as body means that an empty answer is expected, while nullopt means a failure.
// The head sizes come in pairs around the limit: 1048576 bytes pass and 1048577 are refused.
const HostileCase kHostileServers[] = {
    // curl ends the head at a clean close and finds the body empty.
    {"CleanCloseInTheHead", "/close-in-head/x", "", ""},
    {"BodyShorterThanItsLength", "/short/x", std::nullopt, "transfer closed with 93 bytes remaining to read"},
    {"LastChunkMissing", "/short-chunked/x", std::nullopt,
     "transfer closed with outstanding read data remaining"},
    {"NothingAtAll", "/empty/x", std::nullopt, "Empty reply from server"},
    {"ByteBySlowByte", "/drip/100/x", std::nullopt, kTimedOut},
    {"ByteByVerySlowByte", "/drip/59000/x", std::nullopt, kTimedOut},
    {"NoAnswer", "/hang/x", std::nullopt, kTimedOut},
    {"HeadOfOneMebibyte", "/head/" + std::to_string(kMaxHead) + "/x", "OK\n5\n10\n", ""},
    {"HeadOneByteOverOneMebibyte", "/head/" + std::to_string(kMaxHead + 1) + "/x", std::nullopt,
     "headers too large"},
    {"TenMegabytesOfHead", "/head/10000000/x", std::nullopt, "headers too large"},
    {"OneHeaderLineOfOneMebibyte", "/header-line/" + std::to_string(kMaxHead) + "/x", std::nullopt,
     "headers too large"},
};

class HostileServer : public Win32HttpTransferTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileServer, EndsInAnAnswerOrASaidFailureWhileTheTimersTick) {
  const HostileCase& c = GetParam();
  Win32HttpTransfer impatient(loop, 1500ms);
  std::vector<Instant> ticks;
  // The timer runs on the loop that the transfer waits on. Nothing else in this test runs that
  // loop before the ticks are counted, so each tick recorded came during the fetch.
  const Timer timer = loop.startTimer(100ms, [&] { ticks.push_back(loop.now()); });
  const Instant start = loop.now();

  std::string body;
  // body is assigned only if openUrl returns; after a failure it stays empty and is not looked at.
  const std::optional<std::string> failure =
      failureOf([&] { body = impatient.openUrl(server.base() + c.path); });

  const auto took = loop.now() - start;
  if (c.body) {
    EXPECT_EQ(failure, std::nullopt);
    EXPECT_EQ(body, *c.body);
  } else {
    EXPECT_EQ(failure, c.failure);
  }
  // Twice the deadline, and applied to the quick cases as well. A deadline that began again with
  // each byte received would let the dripping servers run past it.
  EXPECT_LT(took, 3s) << "the deadline did not hold";
  // Only a time-out lasts long enough for the ticks to be counted. The lower bound on the time
  // shows that the transfer did not give up early.
  if (failure == kTimedOut) {
    EXPECT_GE(took, 1500ms);
    // Ten ticks of 100 ms fall in 1.5 s; a few may be lost to a busy machine.
    EXPECT_GE(ticks.size(), 10u) << "the wait held the ticks back";
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, HostileServer, testing::ValuesIn(kHostileServers),
                         [](const testing::TestParamInfo<HostileCase>& p) { return p.param.name; });

TEST_F(Win32HttpTransferTest, QuitWhileTheBodyTricklesCancelsTheFetchPromptly) {
  // The quit request is made by a timer callback, so it can only come from inside the fetch's own
  // wait. The 1 s bound is far below the default deadline of 60 s, so a fetch that ends by
  // time-out cannot pass.
  const Timer timer = loop.startTimer(300ms, [&] { loop.requestQuit(); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(fetch("/drip/100/x"), Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(Win32HttpTransferTest, ABodyOfExactlyOneMebibyteIsAccepted) {
  const std::size_t limit = Win32HttpTransfer::kMaxBodyBytes;
  EXPECT_EQ(fetch("/size/" + std::to_string(limit) + "/x").size(), limit);
}

TEST_F(Win32HttpTransferTest, AnAnnouncedLengthOverTheLimitFailsBeforeTheBody) {
  // With a 5 s deadline, a transfer that waited for the body would end in a time-out, with another
  // message and past the 2 s bound.
  Win32HttpTransfer impatient(loop, 5s);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(failureOf([&] { impatient.openUrl(server.base() + "/stall-big/x"); }),
            "The answer is larger than 1 MiB");
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << "the body was waited for";
}

TEST_F(Win32HttpTransferTest, RefusedConnectionFails) {
  const std::string url = "http://127.0.0.1:" + std::to_string(WinsockHttpServer::unusedPort()) + kFeedPath;
  EXPECT_EQ(failureOf([&] { http.openUrl(url); }), "connection refused or the server unreachable");
}

TEST_F(Win32HttpTransferTest, OnlyHttpAndHttpsUrlsAreFetched) {
  // Another scheme, a local file, a path without a scheme and an empty string all end in the same
  // message. The empty request list afterwards shows that none of them reached the server.
  for (const char* url : {"ftp://127.0.0.1/tabs/x", "file:///C:/windows/win.ini", "/tabs/x?PointID=1", ""}) {
    EXPECT_EQ(failureOf([&] { http.openUrl(url); }), "not an http or https URL") << url;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Win32HttpTransferTest, HttpsSpeaksTlsAndFailsWithAServerThatDoesNot) {
  const auto start = std::chrono::steady_clock::now();
  // The port belongs to the plain HTTP server, so the handshake cannot succeed.
  const std::optional<std::string> failure =
      failureOf([&] { http.openUrl("https://127.0.0.1:" + std::to_string(server.port()) + kFeedPath); });
  ASSERT_TRUE(failure);
  // rfind with position 0 asks whether the text starts with the prefix. What follows the prefix is
  // left open.
  EXPECT_EQ(failure->rfind("TLS failure: ", 0), 0u) << *failure;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(server.requests().empty()) << "a plain request went out";
}

TEST_F(Win32HttpTransferTest, AUrlWhoseHostIsNotAfterTheSlashesFails) {
  const std::string port = std::to_string(server.port());
  // One slash, three slashes, no slash, and no host at all. Only the fact of a failure is checked
  // here, since the wording is not part of what this test fixes.
  for (const std::string& url :
       {"http:/127.0.0.1:" + port + "/tabs/x", "http:///127.0.0.1:" + port + "/tabs/x",
        "http:127.0.0.1:" + port + "/tabs/x", std::string("http://")}) {
    EXPECT_TRUE(failureOf([&] { http.openUrl(url); })) << url;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(Win32HttpTransferTest, ServerThatStopsAnsweringFailsAfterTheTimeout) {
  Win32HttpTransfer impatient(loop, 300ms);
  // Before the head and in the middle of the body.
  for (const char* path : {"/hang/x", "/stall/x"}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(failureOf([&] { impatient.openUrl(server.base() + path); }),
              "time-out: no whole answer within 300 ms")
        << path;
    const auto waited = std::chrono::steady_clock::now() - start;
    // Accepts a wait measured up to 10 ms short of the 300 ms deadline.
    EXPECT_GE(waited, 290ms) << path;
    EXPECT_LT(waited, 5s) << path;
  }
}

TEST_F(Win32HttpTransferTest, TimerTicksKeepComingWhileTheServerIsSlow) {
  // The check itself is shared; this test supplies the loop, the way to fetch and the ten ticks
  // asked for.
  test::expectTicksDuringASlowFetch(
      loop, [&](const std::string& path) { return fetch(path); }, 10u);
}

// A window of the test's own that notes when its message arrives.
class MessageWindow {
 public:
  MessageWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &MessageWindow::procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClass;
    RegisterClassW(&windowClass);
    // HWND_MESSAGE makes a message-only window: it is never visible and gets no broadcasts, but
    // messages posted to it pass through this thread's queue like those of other windows.
    window_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // Set only after the window exists, so messages sent during its creation find no object. The
    // procedure therefore checks for null.
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~MessageWindow() {
    // The window goes first, because a class cannot be unregistered while a window of it exists.
    DestroyWindow(window_);
    UnregisterClassW(kClass, GetModuleHandleW(nullptr));
  }
  // The window stores this object's address, so a copy would share the handle and destroy it
  // twice.
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  HWND handle() const { return window_; }
  std::optional<std::chrono::steady_clock::time_point> arrived;

 private:
  static constexpr wchar_t kClass[] = L"Win32HttpTransferTestWindow";
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Keeps the time of the first WM_APP only; a later one does not move it.
    if (self != nullptr && message == WM_APP && !self->arrived)
      self->arrived = std::chrono::steady_clock::now();
    return DefWindowProcW(window, message, wParam, lParam);
  }

  HWND window_ = nullptr;
};

TEST_F(Win32HttpTransferTest, WindowMessagesWakeTheWaitAtOnce) {
  MessageWindow window;
  ASSERT_NE(window.handle(), nullptr);
  const auto start = std::chrono::steady_clock::now();
  // The message is posted from another thread but goes to the queue of the thread that created the
  // window, which is busy inside fetch. The procedure thus runs on the test's thread, and arrived
  // needs no lock.
  std::thread poster([&] {
    std::this_thread::sleep_for(300ms);  // the other thread's part: post during the fetch
    PostMessageW(window.handle(), WM_APP, 0, 0);
  });

  fetch(std::string("/slow/2500") + kFeedPath);
  // Joined before the assertion below, which may leave the function: destroying a thread that is
  // still joinable ends the process.
  poster.join();

  ASSERT_TRUE(window.arrived) << "the message was not delivered during the fetch";
  // The post comes about 300 ms after the start, so the bound leaves over a second for a busy
  // machine.
  EXPECT_LT(*window.arrived - start, 1500ms) << "the wait did not wake for the message";
}

TEST_F(Win32HttpTransferTest, QuitDuringTheWaitCancelsTheFetchPromptly) {
  const Timer timer = loop.startTimer(100ms, [&] { loop.requestQuit(); });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(fetch("/hang/x"), Cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

TEST_F(Win32HttpTransferTest, AFetchAfterACancelledOneWorks) {
  {
    const Timer timer = loop.startTimer(100ms, [&] { loop.requestQuit(); });
    EXPECT_THROW(fetch("/hang/x"), Cancelled);
  }
  // The cancelled loop has been asked to quit, so a new loop and transfer are used, with the same
  // server. The block above has already ended the timer.
  Win32EventLoop fresh(L"Win32HttpTransferTest.fresh");
  Win32HttpTransfer again(fresh);
  EXPECT_EQ(again.openUrl(server.base() + kFeedPath), "OK\n5\n10\n");
}

// tests/feed_server.py started as a Unix program through Wine (which runs
// one when given its Unix path): for what Wine's own sockets cannot do, a
// reset connection and https (with a certificate made for the occasion).
// Throws std::runtime_error where that is not possible.
class UnixFeedServer {
 public:
  enum class Scheme { Http, Https };

  explicit UnixFeedServer(Scheme scheme) : scheme_(scheme) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    // Looked up at run time because only Wine's kernel32 exports it; on Windows the result is null
    // and the constructor throws.
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) throw std::runtime_error("not under Wine");
    char* folder = unixName(folder_.path().wstring().c_str());
    if (folder == nullptr) throw std::runtime_error("no Unix name for the temporary folder");
    const std::string unixFolder = folder;
    // The name was allocated on the process heap by Wine and belongs to the caller, so it is
    // copied into a string first and then freed.
    HeapFree(GetProcessHeap(), 0, folder);

    // The script takes the folder, the server's program and the scheme as $1, $2 and $3. It writes
    // $$ before the exec, which keeps the process number, so the pid file names the running
    // timeout command; that passes a termination signal on to the server.
    folder_.write("start.sh",
                  // Nothing of ours may hold the test runner's pipes open.
                  "exec </dev/null >/dev/null 2>&1\n"
                  "cd \"$1\" || exit 1\n"
                  "tls=\n"
                  "if [ \"$3\" = https ]; then\n"
                  "  openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 "
                  "-addext subjectAltName=IP:127.0.0.1 -keyout key.pem -out cert.pem 2>/dev/null || exit 1\n"
                  "  tls='--tls cert.pem key.pem'\n"
                  "fi\n"
                  "echo $$ > pid\n"
                  // Bounded, should the test die before it stops the server.
                  "exec timeout 120 python3 \"$2\" $tls --record requests > port\n");
    // The arguments are separated by plain blanks, so the paths must contain none.
    std::wstring command =
        toWideAscii("/bin/sh " + unixFolder + "/start.sh " + unixFolder + " " + TEST_DATA_DIR +
                    "/../feed_server.py " + (scheme == Scheme::Https ? "https" : "http"));
    run(command);
    // The shell creates the port file empty before the server starts, so its existence proves
    // nothing. Waiting for the line break also avoids reading half a number. For https the 20 s
    // cover making the key as well.
    if (!test::waitFor([&] { return read("port").find('\n') != std::string::npos; }, 20000ms)) {
      throw std::runtime_error("the Unix feed server did not come up");
    }
    port_ = std::stoi(read("port"));
  }

  ~UnixFeedServer() {
    // Empty if the script never got as far as writing it, and then there is nothing to stop. The
    // folder is a member, so it still exists here.
    const std::string pid = read("pid");
    if (!pid.empty()) {
      std::wstring command = toWideAscii("/bin/kill " + pid.substr(0, pid.find('\n')));
      run(command);
    }
  }

  UnixFeedServer(const UnixFeedServer&) = delete;
  UnixFeedServer& operator=(const UnixFeedServer&) = delete;

  std::string base() const {
    return (scheme_ == Scheme::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
  }

  // Every request head the server received.
  std::string requests() const { return read("requests"); }

 private:
  // Widens byte by byte, which is right for ASCII text only.
  static std::wstring toWideAscii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

  // Wine starts a Unix program detached: its handle says nothing of its end.
  static void run(std::wstring& command) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process) == FALSE) {
      throw std::runtime_error("cannot start a Unix program");
    }
    // Closing the handles does not end the process; it only gives up this side's hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }

  // A file that does not exist reads as an empty string, which the wait for the port and the
  // destructor both rely on.
  std::string read(const std::string& name) const {
    std::ifstream in(folder_.path() / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  Scheme scheme_;
  test::TempFolder folder_;
  int port_ = 0;
};

// Wine's sockets close cleanly whatever the linger time, so the resets come
// from a Unix server.
TEST(Win32HttpTransferReset, ResetConnectionFailsInTheLinuxBuildsWords) {
  // An optional lets the server be made inside the try block and live on after it. A throwing
  // constructor becomes a skipped test, with the reason shown.
  std::optional<UnixFeedServer> server;
  try {
    server.emplace(UnixFeedServer::Scheme::Http);
  } catch (const std::runtime_error& reason) {
    GTEST_SKIP() << reason.what();
  }
  Win32EventLoop loop(L"Win32HttpTransferReset");
  Win32HttpTransfer http(loop);
  // The connection is reset once within the head and once within the body; both must give the same
  // text.
  for (const char* path : {"/reset-in-head/x", "/reset-in-body/x"}) {
    EXPECT_EQ(failureOf([&] { http.openUrl(server->base() + path); }),
              "Recv failure: Connection reset by peer")
        << path;
  }
}

// The handshake itself succeeds; the certificate's chain is checked after
// it, before a byte of the request goes out. (Under Wine a certificate
// added to the user's or the machine's Root store by the test itself is
// still refused as untrusted, so a trusted one cannot be set up here.)
TEST(Win32HttpTransferTls, UntrustedCertificateIsRefused) {
  std::optional<UnixFeedServer> server;
  try {
    server.emplace(UnixFeedServer::Scheme::Https);
  } catch (const std::runtime_error& reason) {
    GTEST_SKIP() << reason.what();
  }
  Win32EventLoop loop(L"Win32HttpTransferTls");
  Win32HttpTransfer http(loop);

  const std::optional<std::string> failure = failureOf([&] { http.openUrl(server->base() + kFeedPath); });
  ASSERT_TRUE(failure) << "a self-signed certificate was accepted";
  // The longer prefix tells a refused certificate from other TLS failures, such as a handshake
  // that breaks off.
  EXPECT_EQ(failure->rfind("TLS failure: certificate refused", 0), 0u) << *failure;
  EXPECT_EQ(server->requests(), "") << "no request may pass an unchecked certificate";
}

}  // namespace
}  // namespace rvz
