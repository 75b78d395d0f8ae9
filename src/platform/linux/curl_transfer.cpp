#include "platform/linux/curl_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "common/failures.h"

namespace rvz {
namespace {

// curl's global state lives from the first transfer to the end of the process.
class CurlGlobal {
 public:
  CurlGlobal() {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      throw FetchFailure("libcurl cannot be initialised");
  }
  ~CurlGlobal() { curl_global_cleanup(); }
  CurlGlobal(const CurlGlobal&) = delete;
  CurlGlobal& operator=(const CurlGlobal&) = delete;
};

void initialiseCurlOnce() { static const CurlGlobal global; }

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlFree {
  void operator()(char* text) const { curl_free(text); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;
using CurlText = std::unique_ptr<char, CurlFree>;

// The URL parsed, refused unless its host is written after "scheme://": curl
// would read "http:/tabs/x" and "http:///tabs/x" as a request to a host
// named "tabs".
UrlHandle parseUrl(const std::string& url) {
  UrlHandle parsed(curl_url());
  if (!parsed) throw FetchFailure("The request cannot be set up");
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    throw FetchFailure("Malformed URL");
  }
  const std::string_view text(url);
  const std::size_t colon = text.find(':');
  const std::string_view afterScheme = text.substr(colon + 1);
  char* host = nullptr;
  const CURLUcode gotHost = curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0);
  const CurlText hostText(host);
  if (gotHost != CURLUE_OK || host == nullptr || *host == '\0' || !afterScheme.starts_with("//") ||
      afterScheme.starts_with("///")) {
    throw FetchFailure("The URL names no host");
  }
  return parsed;
}

// Why the transfer failed, in words an operator reading the journal knows.
std::string failureReason(CURLcode result, const char* detail, std::chrono::milliseconds timeout) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host not found";
    case CURLE_COULDNT_CONNECT:
      return "connection refused or the server unreachable";
    case CURLE_OPERATION_TIMEDOUT:
      return timeOutReason(timeout);
    default:
      return detail[0] != '\0' ? detail : curl_easy_strerror(result);
  }
}

// An easy handle added to a multi handle, removed again on every way out.
class MultiAttachment {
 public:
  MultiAttachment(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) {
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) throw FetchFailure("The request cannot be started");
  }
  ~MultiAttachment() { curl_multi_remove_handle(multi_, easy_); }
  MultiAttachment(const MultiAttachment&) = delete;
  MultiAttachment& operator=(const MultiAttachment&) = delete;

 private:
  CURLM* multi_;
  CURL* easy_;
};

struct Download {
  std::string body;
  bool tooLarge = false;
  bool outOfMemory = false;
};

// curl keeps an answer's headers in buffers of a fixed size: it reports a
// header line longer than its buffer as out of memory, before any of the
// body came, and more header bytes than it keeps as a receive error of its
// own words.
bool headersTooLarge(CURLcode result, const char* detail, const Download& download) {
  return (result == CURLE_OUT_OF_MEMORY && download.body.empty()) ||
         (result == CURLE_RECV_ERROR && std::string_view(detail).starts_with("Too large response headers"));
}

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
  auto& download = *static_cast<Download*>(userdata);
  const size_t bytes = size * count;
  // A wrong base that points at a large file must not fill the memory:
  // returning short makes curl abort the transfer.
  if (bytes > CurlTransfer::kMaxBodyBytes - download.body.size()) {
    download.tooLarge = true;
    return 0;
  }
  // NOTE: nothing may be thrown through curl's C frames; the shortfall is
  // raised once curl has let go.
  try {
    download.body.append(data, bytes);
  } catch (const std::bad_alloc&) {
    download.outOfMemory = true;
    return 0;
  }
  return bytes;
}

template <typename Value>
void setOption(CURL* easy, CURLoption option, Value value) {
  if (curl_easy_setopt(easy, option, value) != CURLE_OK) throw FetchFailure("The request cannot be set up");
}

void checkMulti(CURLMcode code) {
  if (code != CURLM_OK) throw FetchFailure(curl_multi_strerror(code));
}

// The result of the transfer once curl reports it done.
std::optional<CURLcode> finished(CURLM* multi) {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
    if (message->msg == CURLMSG_DONE) return message->data.result;
  }
  return std::nullopt;
}

void waitForActivity(CURLM* multi, PosixEventLoop& loop, std::chrono::milliseconds fallback) {
  // Sleep until the socket, a window event or the next timer tick needs us,
  // whichever comes first; curl's own timeout keeps its time-outs exact.
  long curlMs = -1;
  checkMulti(curl_multi_timeout(multi, &curlMs));
  long waitMs = curlMs >= 0 ? curlMs : static_cast<long>(fallback.count());
  if (const std::optional<Instant> due = loop.nextTimerDue()) {
    const auto untilTick = std::chrono::ceil<std::chrono::milliseconds>(*due - loop.now()).count();
    waitMs = std::min(waitMs, static_cast<long>(std::max<decltype(untilTick)>(untilTick, 0)));
  }
  waitMs = std::min(waitMs, static_cast<long>(std::numeric_limits<int>::max()));

  std::vector<curl_waitfd> extra;
  for (const int fd : loop.eventDescriptors()) extra.push_back(curl_waitfd{fd, CURL_WAIT_POLLIN, 0});
  checkMulti(curl_multi_poll(multi, extra.data(), static_cast<unsigned>(extra.size()),
                             static_cast<int>(waitMs), nullptr));
}

}  // namespace

CurlTransfer::CurlTransfer(PosixEventLoop& loop, std::chrono::milliseconds timeout)
    : loop_(loop), timeout_(timeout) {}

CurlTransfer::~CurlTransfer() = default;

std::string CurlTransfer::openUrl(const std::string& url) {
  initialiseCurlOnce();
  const MultiHandle multi(curl_multi_init());
  const EasyHandle easy(curl_easy_init());
  if (!multi || !easy) throw FetchFailure("The request cannot be set up");

  Download download;
  std::array<char, CURL_ERROR_SIZE> errorText{};
  CURL* const e = easy.get();
  const UrlHandle parsed = parseUrl(url);
  // The very URL checked above is the one requested.
  setOption(e, CURLOPT_CURLU, parsed.get());
  setOption(e, CURLOPT_HTTPGET, 1L);
  setOption(e, CURLOPT_NOSIGNAL, 1L);
  setOption(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  setOption(e, CURLOPT_PROTOCOLS_STR, "http,https");
  setOption(e, CURLOPT_FOLLOWLOCATION, 1L);
  setOption(e, CURLOPT_MAXREDIRS, 5L);
  setOption(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // The program reads nothing from the environment, so no proxy variables.
  setOption(e, CURLOPT_PROXY, "");
  setOption(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
  setOption(e, CURLOPT_WRITEFUNCTION, onBody);
  setOption(e, CURLOPT_WRITEDATA, &download);
  setOption(e, CURLOPT_ERRORBUFFER, errorText.data());

  const MultiAttachment attachment(multi.get(), e);
  for (;;) {
    int running = 0;
    checkMulti(curl_multi_perform(multi.get(), &running));
    if (const std::optional<CURLcode> result = finished(multi.get())) {
      if (download.tooLarge) throw FetchFailure("The answer is larger than 1 MiB");
      if (download.outOfMemory) throw FetchFailure("not enough memory to keep the answer");
      if (headersTooLarge(*result, errorText.data(), download)) {
        throw FetchFailure("headers too large");
      }
      if (*result != CURLE_OK) throw FetchFailure(failureReason(*result, errorText.data(), timeout_));
      // An error page is no answer, even one that starts with "OK".
      long status = 0;
      curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
      if (status < 200 || status > 299) throw FetchFailure("HTTP status " + std::to_string(status));
      return std::move(download.body);
    }
    // Delivered before each sleep: the window system may already hold
    // events that no descriptor would announce again.
    loop_.deliverPendingEvents();
    if (loop_.quitRequested()) throw Cancelled();
    waitForActivity(multi.get(), loop_, timeout_);
  }
}

}  // namespace rvz
