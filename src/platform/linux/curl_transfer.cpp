#include "platform/linux/curl_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>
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
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;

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
};

size_t onBody(char* data, size_t size, size_t count, void* userdata) {
  auto& download = *static_cast<Download*>(userdata);
  const size_t bytes = size * count;
  // A wrong base that points at a large file must not fill the memory:
  // returning short makes curl abort the transfer.
  if (bytes > CurlTransfer::kMaxBodyBytes - download.body.size()) {
    download.tooLarge = true;
    return 0;
  }
  download.body.append(data, bytes);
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
  setOption(e, CURLOPT_URL, url.c_str());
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
      if (*result != CURLE_OK) {
        throw FetchFailure(errorText[0] != '\0' ? errorText.data() : curl_easy_strerror(*result));
      }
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
