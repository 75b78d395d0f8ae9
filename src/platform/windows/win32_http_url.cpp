/*
 * Splits URLs into the parts a request needs and puts them together again for the Host header and
 * for redirects. A redirect's Location is first made into an absolute URL and then parsed like one
 * given by the caller, so both pass the same checks. Parsing fills in the scheme's default port
 * and a leading slash, so later code need not handle their absence.
 */
#include "platform/windows/win32_http_url.h"

#include <algorithm>
#include <cctype>
#include <cstddef>

#include "common/failures.h"

namespace rvz {
namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string urlOf(const HttpTarget& target) {
  return std::string(target.secure ? "https://" : "http://") + hostHeaderOf(target) + target.pathAndQuery;
}

}  // namespace

// The host must come right after the slashes: "http:/tabs/x" and
// "http:///tabs/x" name no host, whatever a lenient reader makes of them.
HttpTarget parseHttpUrl(const std::string& url) {
  const std::size_t colon = url.find(':');
  const std::string scheme = colon == std::string::npos ? std::string() : lowered(url.substr(0, colon));
  // A URL without a colon has an empty scheme and fails here, so colon is a real position from now
  // on.
  if (scheme != "http" && scheme != "https") throw FetchFailure("not an http or https URL");
  if (url.compare(colon, 3, "://") != 0) throw FetchFailure("The URL names no host");
  HttpTarget target;
  target.secure = scheme == "https";
  const std::size_t authorityStart = colon + 3;
  std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = url.size();
  std::string authority = url.substr(authorityStart, authorityEnd - authorityStart);
  // Credentials in the URL are not sent: the request carries none.
  if (const std::size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);

  std::string port;
  // An IPv6 address contains colons itself, so its port is looked for only after the bracket:
  // "[::1]:8080" gives host "::1" and port "8080".
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t closing = authority.find(']');
    if (closing == std::string::npos) throw FetchFailure("Malformed URL");
    target.host = authority.substr(1, closing - 1);
    if (closing + 1 < authority.size()) {
      if (authority[closing + 1] != ':') throw FetchFailure("Malformed URL");
      port = authority.substr(closing + 2);
    }
  } else {
    const std::size_t portColon = authority.find(':');
    target.host = authority.substr(0, portColon);
    if (portColon != std::string::npos) port = authority.substr(portColon + 1);
  }
  if (target.host.empty()) throw FetchFailure("The URL names no host");
  target.port = target.secure ? 443 : 80;
  // A colon with nothing after it, as in "h:", keeps the default port.
  if (!port.empty()) {
    // The order matters: std::stoul throws on text that is no number, so it runs only once the
    // length and the digits have been checked.
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        std::stoul(port) == 0 || std::stoul(port) > 65535) {
      throw FetchFailure("Malformed URL");
    }
    target.port = static_cast<std::uint16_t>(std::stoul(port));
  }
  std::string rest = url.substr(authorityEnd);
  // Without a fragment, find gives npos; the minimum turns that into the end of the string, where
  // nothing is erased.
  rest.erase(std::min(rest.find('#'), rest.size()));
  // "?q=1" becomes "/?q=1", since a request's path has to start with a slash.
  if (rest.empty() || rest.front() != '/') rest.insert(0, "/");
  target.pathAndQuery = rest;
  return target;
}

std::string hostHeaderOf(const HttpTarget& target) {
  // A parsed host holds a colon only if it came in brackets, so a colon is enough to tell that
  // they must be put back.
  std::string host = target.host.find(':') != std::string::npos ? "[" + target.host + "]" : target.host;
  if (target.port != (target.secure ? 443 : 80)) host += ":" + std::to_string(target.port);
  return host;
}

HttpTarget redirectedTarget(const HttpTarget& from, const std::string& location) {
  const std::size_t schemeEnd = location.find(':');
  // The characters before the colon are checked because a relative path can contain one too: in
  // "a/b:c" the slash shows that "a/b" is no scheme.
  const bool hasScheme =
      schemeEnd != std::string::npos && schemeEnd > 0 &&
      std::all_of(location.begin(), location.begin() + static_cast<std::ptrdiff_t>(schemeEnd),
                  [](unsigned char c) { return std::isalnum(c) || c == '+' || c == '-' || c == '.'; });
  std::string absolute;
  if (hasScheme) {
    const std::string scheme = lowered(location.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") throw FetchFailure(kRedirectRefused);
    absolute = location;
  } else if (location.rfind("//", 0) == 0) {
    absolute = std::string(from.secure ? "https:" : "http:") + location;
  } else {
    HttpTarget target = from;
    // front() needs at least one character, so location must not be empty; exchange reports only
    // redirects that have one.
    if (location.front() == '/') {
      target.pathAndQuery = location;
    } else {
      // The query goes first, so that a slash inside it is not taken for a folder: from
      // "/a/b?x=/1", the location "c" leads to "/a/c".
      const std::string path = from.pathAndQuery.substr(0, from.pathAndQuery.find('?'));
      target.pathAndQuery = path.substr(0, path.rfind('/') + 1) + location;
    }
    absolute = urlOf(target);
  }
  return parseHttpUrl(absolute);
}

}  // namespace rvz
