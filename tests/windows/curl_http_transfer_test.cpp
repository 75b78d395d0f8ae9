#include "platform/curl/curl_http_transfer.h"

#include <winsock2.h>
// After winsock2.h, which must come first.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/windows/win32_event_loop.h"
#include "temp_folder.h"
#include "transfer_cases.h"
#include "wait_for.h"

namespace rvz {
namespace {

using namespace std::chrono_literals;
using test::kFeedPath;
using test::TransferCase;

// tests/feed_server.py started as a Unix program through Wine (which runs
// one when given its Unix path): the same server the Linux build's tests
// use, resets and https included (with a certificate authority made for the
// occasion). Throws std::runtime_error where that is not possible.
class UnixFeedServer : public test::TransferServer {
 public:
  explicit UnixFeedServer(bool https) : https_(https) {
    using UnixName = char*(CDECL*)(const wchar_t*);
    const auto unixName = reinterpret_cast<UnixName>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (unixName == nullptr) throw std::runtime_error("not under Wine");
    char* folder = unixName(folder_.path().wstring().c_str());
    if (folder == nullptr) throw std::runtime_error("no Unix name for the temporary folder");
    const std::string unixFolder = folder;
    HeapFree(GetProcessHeap(), 0, folder);

    folder_.write(
        "start.sh",
        // Nothing of ours may hold the test runner's pipes open.
        "exec </dev/null >/dev/null 2>&1\n"
        "cd \"$1\" || exit 1\n"
        "tls=\n"
        "if [ \"$3\" = https ]; then\n"
        "  \"$2\"/make_test_certificates.sh . || exit 1\n"
        "  tls='--tls cert.pem key.pem'\n"
        "fi\n"
        "echo $$ > pid\n"
        // Bounded, should the test die before it stops the server.
        "exec timeout 300 python3 \"$2\"/feed_server.py $tls --answer answer --record requests > port\n");
    setAnswer(test::kGoodAnswer);
    std::wstring command = toWideAscii("/bin/sh " + unixFolder + "/start.sh " + unixFolder + " " +
                                       TEST_DATA_DIR + "/.. " + (https ? "https" : "http"));
    run(command);
    if (!test::waitFor([&] { return read("port").find('\n') != std::string::npos; }, 20000ms)) {
      throw std::runtime_error("the Unix feed server did not come up");
    }
    port_ = std::stoi(read("port"));
  }

  ~UnixFeedServer() override {
    const std::string pid = read("pid");
    if (!pid.empty()) {
      std::wstring command = toWideAscii("/bin/kill " + pid.substr(0, pid.find('\n')));
      run(command);
    }
  }

  UnixFeedServer(const UnixFeedServer&) = delete;
  UnixFeedServer& operator=(const UnixFeedServer&) = delete;

  std::string base() const override {
    return (https_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
  }

  void setAnswer(const std::string& body) override { folder_.write("answer", body); }

  std::vector<std::string> requests() const override { return test::recordedRequests(read("requests")); }

  std::string certificateFile(const std::string& name) const override {
    return (folder_.path() / name).string();
  }

 private:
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
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }

  std::string read(const std::string& name) const {
    std::ifstream in(folder_.path() / name, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  bool https_;
  test::TempFolder folder_;
  int port_ = 0;
};

// Winsock for as long as the object lives.
class WinsockUser {
 public:
  WinsockUser() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) throw std::runtime_error("WSAStartup failed");
  }
  ~WinsockUser() { WSACleanup(); }
  WinsockUser(const WinsockUser&) = delete;
  WinsockUser& operator=(const WinsockUser&) = delete;
};

// A socket bound to a free port on 127.0.0.1, listening when asked to.
class LoopbackSocket {
 public:
  explicit LoopbackSocket(bool listening) : socket_(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (socket_ == INVALID_SOCKET || bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        (listening && listen(socket_, 8) != 0) ||
        getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      closesocket(socket_);
      throw std::runtime_error("cannot bind on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  ~LoopbackSocket() { closesocket(socket_); }
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  int port() const { return port_; }

 private:
  WinsockUser winsock_;
  SOCKET socket_;
  int port_ = 0;
};

// A port on 127.0.0.1 that nothing listens on (bound, then closed again).
int unusedPort() { return LoopbackSocket(false).port(); }

class ListeningPort : public test::SilentPort {
 public:
  int port() const override { return socket_.port(); }

 private:
  LoopbackSocket socket_{true};
};

std::chrono::duration<double> threadCpuTime() {
  FILETIME created;
  FILETIME exited;
  FILETIME kernel;
  FILETIME user;
  GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user);
  const auto hundredNs = [](const FILETIME& t) {
    return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return std::chrono::duration<double>(static_cast<double>(hundredNs(kernel) + hundredNs(user)) / 1e7);
}

// wineserver, which owns the sockets, reads a socket's pending error when
// it finds the socket failed, and so clears the reset that a read after it
// would report: under Wine a reset reads as a clean close. Windows itself
// reports it.
const std::vector<std::pair<std::string, std::string>> kResetsWineLoses = {
    {"ResetInTheHead", "Wine reads a reset as a clean close"},
    {"ResetInTheBody", "Wine reads a reset as a clean close"},
};

INSTANTIATE_TEST_SUITE_P(
    Win32, TransferCase,
    testing::Values(test::TransferHome{
        "Win32",
        [] { return std::make_unique<test::TransferLoopOf<Win32EventLoop>>(L"CurlHttpTransferTest"); },
        [](bool https) { return std::make_unique<UnixFeedServer>(https); }, unusedPort,
        [] { return std::make_unique<ListeningPort>(); }, threadCpuTime, kResetsWineLoses}),
    [](const testing::TestParamInfo<test::TransferHome>& p) { return p.param.name; });

class MessageWindow {
 public:
  MessageWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = &MessageWindow::procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kClass;
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~MessageWindow() {
    DestroyWindow(window_);
    UnregisterClassW(kClass, GetModuleHandleW(nullptr));
  }
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  HWND handle() const { return window_; }
  std::optional<std::chrono::steady_clock::time_point> arrived;

 private:
  static constexpr wchar_t kClass[] = L"CurlHttpTransferTestWindow";
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self != nullptr && message == WM_APP && !self->arrived)
      self->arrived = std::chrono::steady_clock::now();
    return DefWindowProcW(window, message, wParam, lParam);
  }

  HWND window_ = nullptr;
};

TEST(CurlHttpTransferOnWin32, WindowMessagesWakeTheWaitAtOnce) {
  UnixFeedServer server(false);
  Win32EventLoop loop(L"CurlHttpTransferOnWin32");
  CurlHttpTransfer http(loop, loop);
  MessageWindow window;
  ASSERT_NE(window.handle(), nullptr);
  const auto start = std::chrono::steady_clock::now();
  std::thread poster([&] {
    std::this_thread::sleep_for(300ms);  // the other thread's part: post during the fetch
    PostMessageW(window.handle(), WM_APP, 0, 0);
  });

  http.openUrl(server.base() + "/slow/2500" + kFeedPath);
  poster.join();

  ASSERT_TRUE(window.arrived) << "the message was not delivered during the fetch";
  EXPECT_LT(*window.arrived - start, 1500ms) << "the wait did not wake for the message";
}

}  // namespace
}  // namespace rvz
