#include "platform/windows/win32_http_transfer.h"

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cwchar>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/failures.h"
#include "platform/windows/win32_handle.h"
#include "platform/windows/win32_unicode.h"

namespace rvz {
namespace {

// Wine reports a receive that timed out with the socket's own error rather
// than ERROR_WINHTTP_TIMEOUT.
constexpr DWORD kSocketTimedOut = 10060;  // WSAETIMEDOUT

// Windows lets go of a closed request within milliseconds. Wine does not
// interrupt a worker blocked on the socket; it lets go when the server
// answers or its own time-out passes, and the shared exchange keeps that
// late finish harmless. So the wait is short: it must not hold a stop.
constexpr DWORD kCloseWaitMs = 250;

constexpr DWORD kReadChunkBytes = 64 * 1024;

constexpr const char* kTooLarge = "The answer is larger than 1 MiB";

constexpr DWORD kCallbackFlags =
    WINHTTP_CALLBACK_FLAG_SENDREQUEST_COMPLETE | WINHTTP_CALLBACK_FLAG_HEADERS_AVAILABLE |
    WINHTTP_CALLBACK_FLAG_READ_COMPLETE | WINHTTP_CALLBACK_FLAG_REQUEST_ERROR | WINHTTP_CALLBACK_FLAG_HANDLES;

// In the words the Linux build's journal uses, short enough for one line.
std::string describe(DWORD error, std::chrono::milliseconds timeout) {
  switch (error) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "connection refused or the server unreachable";
    case ERROR_WINHTTP_TIMEOUT:
    case kSocketTimedOut:
      return "time-out: no whole answer within " + (timeout.count() % 1000 == 0
                                                        ? std::to_string(timeout.count() / 1000) + " s"
                                                        : std::to_string(timeout.count()) + " ms");
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "host not found";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "connection lost";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "not an HTTP answer";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "redirect refused (more than " + std::to_string(Win32HttpTransfer::kMaxRedirects) +
             " or to another scheme)";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
      // Wine reports a refused certificate as a failed handshake (12157) too.
      return "TLS failure: handshake or certificate refused (error " + std::to_string(error) + ")";
    default:
      return "request failed (error " + std::to_string(error) + ")";
  }
}

[[noreturn]] void fail(std::chrono::milliseconds timeout, DWORD error = GetLastError()) {
  throw FetchFailure(describe(error, timeout));
}

struct InternetClose {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetClose>;

struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring pathAndQuery;
  bool secure = false;
};

Target crack(const std::string& url) {
  const std::wstring wide = toWide(url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  // -1: point into `wide` instead of copying.
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
      std::numeric_limits<DWORD>::max();
  if (wide.size() > std::numeric_limits<DWORD>::max() ||
      WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts) == FALSE ||
      (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
    throw FetchFailure("not an http or https URL");
  }
  // "http:/tabs/x" and "http:///tabs/x" could be read as a request to a host
  // named "tabs": the host must come right after "scheme://".
  const std::size_t colon = url.find(':');
  if (url.compare(colon, 3, "://") != 0 || url.compare(colon, 4, ":///") == 0 ||
      parts.dwHostNameLength == 0) {
    throw FetchFailure("The URL names no host");
  }
  Target target;
  target.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  target.port = parts.nPort;
  target.pathAndQuery.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  target.pathAndQuery.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  target.secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
  return target;
}

// One step of the request that WinHTTP reports as finished.
struct Completion {
  DWORD status = 0;  // WINHTTP_CALLBACK_STATUS_*
  DWORD value = 0;   // the bytes of a read, the error of a failure
};

// What the request's callbacks share with the user-interface thread. WinHTTP
// may call back until it reports the handle closed, possibly after openUrl
// has given up on the request, so either side may be the last to hold it.
struct Exchange {
  std::mutex mutex;
  std::optional<Completion> completion;  // guarded by mutex
  Win32EventLoop* waiter = nullptr;      // guarded by mutex; null once nobody waits
  std::vector<char> buffer;              // written by WinHTTP during a read
  UniqueHandle closed{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};
using SharedExchange = std::shared_ptr<Exchange>;

// Runs on WinHTTP's worker threads, or inside the call that started a step.
// The context is a heap-held reference to the exchange, dropped when the
// handle closes: its last callback.
void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  if (context == 0) return;
  auto* const holder = reinterpret_cast<SharedExchange*>(context);
  Exchange& exchange = **holder;
  Completion completion{status, 0};
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      completion.value = length;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      completion.value = static_cast<const WINHTTP_ASYNC_RESULT*>(info)->dwError;
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      SetEvent(exchange.closed.get());
      delete holder;
      return;
    default:
      return;
  }
  const std::lock_guard lock(exchange.mutex);
  exchange.completion = completion;
  if (exchange.waiter != nullptr) exchange.waiter->wake();
}

// An asynchronous request handle whose steps are awaited in the event loop.
// Closing it cancels whatever step is under way.
class AsyncRequest {
 public:
  AsyncRequest(HINTERNET connection, const Target& target, Win32EventLoop& loop,
               std::chrono::milliseconds timeout, Instant deadline)
      : exchange_(std::make_shared<Exchange>()), loop_(loop), timeout_(timeout), deadline_(deadline) {
    if (!exchange_->closed.valid()) fail(timeout_);
    exchange_->waiter = &loop;
    handle_ = WinHttpOpenRequest(connection, L"GET", target.pathAndQuery.c_str(), nullptr, WINHTTP_NO_REFERER,
                                 WINHTTP_DEFAULT_ACCEPT_TYPES, target.secure ? WINHTTP_FLAG_SECURE : 0);
    if (handle_ == nullptr) fail(timeout_);
    // The callback first, with no context yet: a failure in between closes
    // a handle whose closing callback has nothing to drop.
    auto holder = std::make_unique<SharedExchange>(exchange_);
    context_ = reinterpret_cast<DWORD_PTR>(holder.get());
    if (WinHttpSetStatusCallback(handle_, onStatus, kCallbackFlags, 0) == WINHTTP_INVALID_STATUS_CALLBACK ||
        WinHttpSetOption(handle_, WINHTTP_OPTION_CONTEXT_VALUE, &context_, sizeof context_) == FALSE) {
      const DWORD error = GetLastError();
      WinHttpCloseHandle(handle_);
      fail(timeout_, error);
    }
    static_cast<void>(holder.release());
  }

  ~AsyncRequest() {
    {
      const std::lock_guard lock(exchange_->mutex);
      exchange_->waiter = nullptr;
    }
    WinHttpCloseHandle(handle_);
    WaitForSingleObject(exchange_->closed.get(), kCloseWaitMs);
  }

  AsyncRequest(const AsyncRequest&) = delete;
  AsyncRequest& operator=(const AsyncRequest&) = delete;

  HINTERNET get() const { return handle_; }

  void setOption(DWORD option, DWORD value) {
    if (WinHttpSetOption(handle_, option, &value, sizeof value) == FALSE) fail(timeout_);
  }

  void send() {
    if (WinHttpSendRequest(handle_, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0,
                           context_) == FALSE) {
      fail(timeout_);
    }
    await();
  }

  // Waits for the response head; its status code.
  DWORD receiveResponse() {
    if (WinHttpReceiveResponse(handle_, nullptr) == FALSE) fail(timeout_);
    await();
    DWORD status = 0;
    DWORD size = sizeof status;
    if (WinHttpQueryHeaders(handle_, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                            WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX) == FALSE) {
      fail(timeout_);
    }
    return status;
  }

  // The body's length as the head announces it, when it does.
  std::optional<unsigned long long> announcedLength() const {
    wchar_t text[32];
    DWORD size = sizeof text;
    if (WinHttpQueryHeaders(handle_, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                            WINHTTP_NO_HEADER_INDEX) == FALSE) {
      return std::nullopt;
    }
    wchar_t* end = nullptr;
    const unsigned long long length = std::wcstoull(text, &end, 10);  // too large: the largest there is
    if (end == text) return std::nullopt;
    return length;
  }

  // Appends up to `most` further bytes of the body to `body`; false at its end.
  bool readInto(std::string& body, DWORD most) {
    exchange_->buffer.resize(most);
    if (WinHttpReadData(handle_, exchange_->buffer.data(), most, nullptr) == FALSE) fail(timeout_);
    const DWORD got = await().value;
    body.append(exchange_->buffer.data(), std::min(got, most));
    return got != 0;
  }

 private:
  std::optional<Completion> take() {
    const std::lock_guard lock(exchange_->mutex);
    return std::exchange(exchange_->completion, std::nullopt);
  }

  bool finished() {
    const std::lock_guard lock(exchange_->mutex);
    return exchange_->completion.has_value();
  }

  // The step started last, once WinHTTP reports it; throws when it failed,
  // when the deadline passes first or when the program is to end.
  Completion await() {
    for (;;) {
      if (const std::optional<Completion> done = take()) {
        if (done->status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) fail(timeout_, done->value);
        return *done;
      }
      if (loop_.quitRequested()) throw Cancelled();
      if (loop_.now() >= deadline_) fail(timeout_, ERROR_WINHTTP_TIMEOUT);
      loop_.waitUntil([this] { return finished(); }, deadline_);
    }
  }

  SharedExchange exchange_;
  Win32EventLoop& loop_;
  std::chrono::milliseconds timeout_;
  Instant deadline_;
  HINTERNET handle_ = nullptr;
  DWORD_PTR context_ = 0;
};

}  // namespace

Win32HttpTransfer::Win32HttpTransfer(Win32EventLoop& loop, std::chrono::milliseconds timeout)
    : loop_(loop), timeout_(timeout) {}

std::string Win32HttpTransfer::openUrl(const std::string& url) {
  const Instant deadline = loop_.now() + std::chrono::duration_cast<Milliseconds>(timeout_);
  const Target target = crack(url);

  // No agent name: the request carries no header of ours. The program reads
  // nothing from the system's settings either, so no proxy.
  const InternetHandle session(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                           WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
  if (!session) fail(timeout_);
  const InternetHandle connection(WinHttpConnect(session.get(), target.host.c_str(), target.port, 0));
  if (!connection) fail(timeout_);

  AsyncRequest request(connection.get(), target, loop_, timeout_, deadline);
  const int timeoutMs = static_cast<int>(
      std::clamp<std::chrono::milliseconds::rep>(timeout_.count(), 1, std::numeric_limits<int>::max()));
  if (WinHttpSetTimeouts(request.get(), timeoutMs, timeoutMs, timeoutMs, timeoutMs) == FALSE) fail(timeout_);
  // WinHttpSetTimeouts leaves the wait for the response head unbounded.
  request.setOption(WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, static_cast<DWORD>(timeoutMs));
  request.setOption(WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS, kMaxRedirects);
  request.setOption(WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_AUTHENTICATION);

  request.send();
  const DWORD status = request.receiveResponse();
  if (status < 200 || status > 299) throw FetchFailure("HTTP status " + std::to_string(status));
  // Refused before any of it is read when the head says so.
  if (const auto length = request.announcedLength(); length && *length > kMaxBodyBytes) {
    throw FetchFailure(kTooLarge);
  }

  std::string body;
  // One byte beyond the limit is enough to know an answer is too large.
  while (body.size() <= kMaxBodyBytes &&
         request.readInto(body, static_cast<DWORD>(std::min<std::size_t>(kReadChunkBytes,
                                                                         kMaxBodyBytes + 1 - body.size())))) {
  }
  if (body.size() > kMaxBodyBytes) throw FetchFailure(kTooLarge);
  return body;
}

}  // namespace rvz
