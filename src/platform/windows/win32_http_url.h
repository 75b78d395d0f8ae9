#pragma once

#include <cstdint>
#include <string>

namespace rvz {

// What one request goes to.
struct HttpTarget {
  bool secure = false;
  std::string host;  // an IPv6 address without its brackets
  std::uint16_t port = 0;
  std::string pathAndQuery;
};

// The failure of a redirect that is not followed.
inline constexpr const char* kRedirectRefused = "redirect refused (more than 5 or to another scheme)";

// The target of an http or https URL, "scheme://host[:port][/path][?query]"
// (credentials dropped, the fragment too); throws FetchFailure when it is
// none.
HttpTarget parseHttpUrl(const std::string& url);

// The Host header's value: the host, bracketed when it is an IPv6 address,
// and the port unless it is the scheme's own.
std::string hostHeaderOf(const HttpTarget& target);

// Where a Location header leads from `from`; throws FetchFailure when it
// leads to another scheme than http or https, or nowhere.
HttpTarget redirectedTarget(const HttpTarget& from, const std::string& location);

}  // namespace rvz
