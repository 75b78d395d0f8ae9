#include "platform/curl/curl_http_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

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

// The part `part` of `url`, empty when it has none.
std::string partOf(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  const CURLUcode got = curl_url_get(url, part, &text, 0);
  const CurlText owned(text);
  return got == CURLUE_OK && text != nullptr ? std::string(text) : std::string();
}

// The URL parsed, refused unless it is http or https (in the same words on
// every home, whichever schemes its curl knows) and its host is written
// after "scheme://": curl would read "http:/tabs/x" and "http:///tabs/x" as
// a request to a host named "tabs".
UrlHandle parseUrl(const std::string& url) {
  UrlHandle parsed(curl_url());
  if (!parsed) throw FetchFailure("The request cannot be set up");
  if (curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    throw FetchFailure("Malformed URL");
  }
  if (const std::string scheme = partOf(parsed.get(), CURLUPART_SCHEME);
      scheme != "http" && scheme != "https") {
    throw FetchFailure("not an http or https URL");
  }
  const std::string_view text(url);
  const std::size_t colon = text.find(':');
  const std::string_view afterScheme = text.substr(colon + 1);
  if (partOf(parsed.get(), CURLUPART_HOST).empty() || !afterScheme.starts_with("//") ||
      afterScheme.starts_with("///")) {
    throw FetchFailure("The URL names no host");
  }
  return parsed;
}

// Why the transfer failed, in words an operator reading the journal knows.
// Where curl's own words would name the system's socket error or the TLS
// library's, which differ from home to home, the words are ours.
std::string failureReason(CURLcode result, const char* detail, std::chrono::milliseconds timeout) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host not found";
    case CURLE_COULDNT_CONNECT:
      return "connection refused or the server unreachable";
    case CURLE_OPERATION_TIMEDOUT:
      return timeOutReason(timeout);
    case CURLE_RECV_ERROR:
      return "the connection broke during the answer";
    case CURLE_SEND_ERROR:
      return "the connection broke during the request";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return "TLS failure: certificate refused";
    case CURLE_SSL_CONNECT_ERROR:
      return "TLS failure: no secure connection";
    // The URL asked for was http or https: only a redirect leads elsewhere,
    // unless the answer's own version is what is not supported.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return std::string_view(detail).starts_with("Unsupported HTTP version")
                 ? detail
                 : "redirect refused: not to an http or https URL";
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
  if (bytes > CurlHttpTransfer::kMaxBodyBytes - download.body.size()) {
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

// A multi handle whose sockets and timeout the event loop watches: curl
// says what to watch through its callbacks, and acts when the loop finds a
// socket ready or the timeout due. It acts only from the loop's handlers,
// never from inside one of its own callbacks.
class LoopDrivenMulti {
 public:
  LoopDrivenMulti(EventLoop& loop, SocketWatching& sockets)
      : loop_(loop), socketWatching_(sockets), multi_(curl_multi_init()) {
    if (!multi_) throw FetchFailure("The request cannot be set up");
    setMultiOption(CURLMOPT_SOCKETFUNCTION, onSocket);
    setMultiOption(CURLMOPT_SOCKETDATA, this);
    setMultiOption(CURLMOPT_TIMERFUNCTION, onTimeout);
    setMultiOption(CURLMOPT_TIMERDATA, this);
  }
  LoopDrivenMulti(const LoopDrivenMulti&) = delete;
  LoopDrivenMulti& operator=(const LoopDrivenMulti&) = delete;

  CURLM* get() const { return multi_.get(); }

  // Lets curl act on `socket` (CURL_SOCKET_TIMEOUT: on what is due), then
  // looks whether the transfer is over.
  void act(curl_socket_t socket, int events) {
    if (over()) return;
    int running = 0;
    failure_ = curl_multi_socket_action(multi_.get(), socket, events, &running);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
      if (message->msg == CURLMSG_DONE) result_ = message->data.result;
    }
  }

  bool over() const { return result_.has_value() || failure_ != CURLM_OK; }
  // The transfer's result once it is over; throws FetchFailure when curl
  // itself failed.
  CURLcode result() const {
    if (failure_ != CURLM_OK) throw FetchFailure(curl_multi_strerror(failure_));
    return result_.value_or(CURLE_OK);
  }

 private:
  template <typename Value>
  void setMultiOption(CURLMoption option, Value value) {
    if (curl_multi_setopt(multi_.get(), option, value) != CURLM_OK) {
      throw FetchFailure("The request cannot be set up");
    }
  }

  static int onSocket(CURL* /*easy*/, curl_socket_t socket, int what, void* data, void* /*socketData*/) {
    auto& self = *static_cast<LoopDrivenMulti*>(data);
    if (what == CURL_POLL_REMOVE) {
      self.sockets_.erase(socket);
      return 0;
    }
    const SocketReadiness wanted{what == CURL_POLL_IN || what == CURL_POLL_INOUT,
                                 what == CURL_POLL_OUT || what == CURL_POLL_INOUT};
    if (const auto watched = self.sockets_.find(socket); watched != self.sockets_.end()) {
      watched->second->watchFor(wanted);
      return 0;
    }
    // NOTE: nothing may be thrown through curl's C frames; a watch the loop
    // cannot set up fails the transfer.
    try {
      self.sockets_.emplace(
          socket, self.socketWatching_.watchSocket(socket, wanted, [&self, socket](SocketReadiness ready) {
            self.act(socket,
                     (ready.readable ? CURL_CSELECT_IN : 0) | (ready.writable ? CURL_CSELECT_OUT : 0));
          }));
    } catch (const std::exception&) {
      return -1;
    }
    return 0;
  }

  static int onTimeout(CURLM* /*multi*/, long timeoutMs, void* data) {
    auto& self = *static_cast<LoopDrivenMulti*>(data);
    if (timeoutMs < 0) {
      self.timeout_ = Timer();
      return 0;
    }
    // A timer's interval is never zero: "at once" is the next millisecond.
    const Milliseconds due{std::max(timeoutMs, 1L)};
    try {
      self.timeout_ = self.loop_.startTimer(due, [&self] {
        // One tick: curl asks again if it wants another.
        self.timeout_ = Timer();
        self.act(CURL_SOCKET_TIMEOUT, 0);
      });
    } catch (const std::bad_alloc&) {
      return -1;
    }
    return 0;
  }

  EventLoop& loop_;
  SocketWatching& socketWatching_;
  std::map<curl_socket_t, std::unique_ptr<SocketWatch>> sockets_;
  Timer timeout_;
  // Cleaned up before the watches and the timer: curl may still tell it to
  // stop watching.
  MultiHandle multi_;
  std::optional<CURLcode> result_;
  CURLMcode failure_ = CURLM_OK;
};

}  // namespace

CurlHttpTransfer::CurlHttpTransfer(EventLoop& loop, SocketWatching& sockets,
                                   std::chrono::milliseconds timeout, std::string trustedCertificates)
    : loop_(loop),
      sockets_(sockets),
      timeout_(timeout),
      trustedCertificates_(std::move(trustedCertificates)) {}

CurlHttpTransfer::~CurlHttpTransfer() = default;

std::string CurlHttpTransfer::openUrl(const std::string& url) {
  initialiseCurlOnce();
  LoopDrivenMulti multi(loop_, sockets_);
  const EasyHandle easy(curl_easy_init());
  if (!easy) throw FetchFailure("The request cannot be set up");

  Download download;
  std::array<char, CURL_ERROR_SIZE> errorText{};
  CURL* const e = easy.get();
  const UrlHandle parsed = parseUrl(url);
  // The very URL checked above is the one requested.
  setOption(e, CURLOPT_CURLU, parsed.get());
  setOption(e, CURLOPT_HTTPGET, 1L);
  // HTTP/1.1 alone: the Linux build's curl speaks HTTP/2 as well, the
  // Windows build's does not.
  setOption(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  setOption(e, CURLOPT_NOSIGNAL, 1L);
  setOption(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout_.count()));
  setOption(e, CURLOPT_PROTOCOLS_STR, "http,https");
  setOption(e, CURLOPT_FOLLOWLOCATION, 1L);
  setOption(e, CURLOPT_MAXREDIRS, kMaxRedirects);
  setOption(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // The program reads nothing from the environment, so no proxy variables.
  setOption(e, CURLOPT_PROXY, "");
  setOption(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(kMaxBodyBytes));
  setOption(e, CURLOPT_WRITEFUNCTION, onBody);
  setOption(e, CURLOPT_WRITEDATA, &download);
  setOption(e, CURLOPT_ERRORBUFFER, errorText.data());
  // A name look-up runs in a thread of curl's, which cannot be stopped:
  // without this, removing the request from the multi handle would wait on
  // this thread for a look-up that may never end. The thread is left to
  // end by itself.
  setOption(e, CURLOPT_QUICK_EXIT, 1L);
  // Otherwise the system's trust store: Debian's CA certificates, or the
  // Windows certificate store (the Windows build has no bundle of its own).
  if (!trustedCertificates_.empty()) setOption(e, CURLOPT_CAINFO, trustedCertificates_.c_str());

  const MultiAttachment attachment(multi.get(), e);
  // A request to end ends the wait at once; curl's own time-out comes
  // first, the deadline is its backstop.
  const Instant deadline = loop_.now() + std::chrono::duration_cast<Milliseconds>(timeout_);
  multi.act(CURL_SOCKET_TIMEOUT, 0);
  loop_.waitUntil([&multi] { return multi.over(); }, deadline);
  if (!multi.over()) {
    if (loop_.quitRequested()) throw Cancelled();
    throw FetchFailure(failureReason(CURLE_OPERATION_TIMEDOUT, "", timeout_));
  }
  const CURLcode result = multi.result();
  // Too large as it came, or as its head announced.
  if (download.tooLarge || result == CURLE_FILESIZE_EXCEEDED)
    throw FetchFailure("The answer is larger than 1 MiB");
  if (download.outOfMemory) throw FetchFailure("not enough memory to keep the answer");
  if (headersTooLarge(result, errorText.data(), download)) throw FetchFailure("headers too large");
  if (result != CURLE_OK) throw FetchFailure(failureReason(result, errorText.data(), timeout_));
  // A curl that speaks HTTP/2 takes an "HTTP/2" status line on an HTTP/1.1
  // connection as it stands, one that does not refuses it.
  long version = 0;
  curl_easy_getinfo(e, CURLINFO_HTTP_VERSION, &version);
  if (version == CURL_HTTP_VERSION_2_0) throw FetchFailure("Unsupported HTTP version (2.0) in response");
  // An error page is no answer, even one that starts with "OK".
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) throw FetchFailure("HTTP status " + std::to_string(status));
  return std::move(download.body);
}

}  // namespace rvz
