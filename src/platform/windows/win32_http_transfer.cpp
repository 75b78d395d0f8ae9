/*
 * Fetches a URL with GET, following redirects until an answer with a 2xx status gives its body.
 * Each hop opens a fresh connection, adds TLS when the target asks for it, sends the request and
 * reads the response through the same stream interface. Every other outcome leaves as an
 * exception.
 */
#include "platform/windows/win32_http_transfer.h"

#include <optional>
#include <string>
#include <utility>

#include "common/failures.h"
#include "platform/windows/schannel_session.h"
#include "platform/windows/win32_http_response.h"
#include "platform/windows/win32_http_url.h"
#include "platform/windows/winsock_connection.h"

namespace rvz {
namespace {

// The two limits are separate constants; the build stops if one is changed alone.
static_assert(Win32HttpTransfer::kMaxBodyBytes == HttpResponseReader::kMaxBodyBytes);

struct Answer {
  int status = 0;
  std::optional<std::string> redirectTo;
  std::string body;
};

// One request and its answer on a connection of its own. The body of a
// redirect is not read.
Answer exchange(Win32EventLoop& loop, const HttpTarget& target, const TransferDeadline& deadline) {
  WinsockConnection connection(loop, target.host, target.port, deadline);
  // Declared after the connection it runs over, so it is destroyed first.
  std::optional<SchannelSession> tls;
  if (target.secure) tls.emplace(connection, target.host);
  ByteStream& stream = tls ? static_cast<ByteStream&>(*tls) : connection;
  stream.sendAll("GET " + target.pathAndQuery + " HTTP/1.1\r\nHost: " + hostHeaderOf(target) +
                 "\r\nConnection: close\r\n\r\n");
  HttpResponseReader reader(stream);
  reader.readHead();
  Answer answer{reader.status(), std::nullopt, {}};
  const bool redirect = answer.status == 301 || answer.status == 302 || answer.status == 303 ||
                        answer.status == 307 || answer.status == 308;
  // A redirect status without a Location is treated as a plain answer, which openUrl then refuses
  // for its status.
  if (redirect && !reader.location().empty()) {
    answer.redirectTo = reader.location();
  } else {
    answer.body = reader.readBody();
  }
  return answer;
}

}  // namespace

Win32HttpTransfer::Win32HttpTransfer(Win32EventLoop& loop, std::chrono::milliseconds timeout)
    : loop_(loop), timeout_(timeout) {}

std::string Win32HttpTransfer::openUrl(const std::string& url) {
  // Taken once, before the loop, so a redirect gains no extra time.
  const TransferDeadline deadline{loop_.now() + std::chrono::duration_cast<Milliseconds>(timeout_),
                                  timeOutReason(timeout_)};
  HttpTarget target = parseHttpUrl(url);
  for (unsigned redirects = 0;; ++redirects) {
    Answer answer = exchange(loop_, target, deadline);
    if (answer.redirectTo) {
      // Five redirects are followed; the sixth answer, if it redirects again, is refused.
      if (redirects == kMaxRedirects) throw FetchFailure(kRedirectRefused);
      target = redirectedTarget(target, *answer.redirectTo);
      continue;
    }
    // An error page is no answer, even one that starts with "OK".
    if (answer.status < 200 || answer.status > 299)
      throw FetchFailure("HTTP status " + std::to_string(answer.status));
    return std::move(answer.body);
  }
}

}  // namespace rvz
