/*
 * Builds the feed address and checks the base it starts with. checkServerBase() cuts the base at
 * "://", takes the authority up to the first slash, question mark or hash, and has hostOf() strip
 * user and port; a wrong scheme and an empty host end in the same FetchFailure.
 */
#include "feed/feed_request.h"

#include <algorithm>
#include <cctype>

#include "common/failures.h"

namespace rvz {
namespace {

std::string lowerCase(std::string_view text) {
  std::string lower(text);
  // tolower() is undefined for most negative values, so bytes above 127 are passed as unsigned
  // char.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The host of an authority ("user@host:port", "[v6]:port").
std::string_view hostOf(std::string_view authority) {
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
  }
  // A v6 address has colons of its own, so "[::1]:80" is cut at the bracket and gives "::1";
  // without a closing bracket the host counts as empty.
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    return close == std::string_view::npos ? std::string_view() : authority.substr(1, close - 1);
  }
  return authority.substr(0, authority.find(':'));
}

}  // namespace

std::string feedUrl(const std::string& serverBase, Int16 pointId) {
  // The base is neither trimmed nor escaped: a final slash on it gives a
  // double slash, as the operator wrote it.
  return serverBase + "/tabs/ruvuzavizer_display.php?SubAction=Display&PointID=" + std::to_string(pointId);
}

void checkServerBase(std::string_view serverBase) {
  const std::size_t separator = serverBase.find("://");
  const std::string scheme =
      separator == std::string_view::npos ? std::string() : lowerCase(serverBase.substr(0, separator));
  const std::string_view rest =
      separator == std::string_view::npos ? std::string_view() : serverBase.substr(separator + 3);
  if ((scheme != "http" && scheme != "https") || hostOf(rest.substr(0, rest.find_first_of("/?#"))).empty()) {
    throw FetchFailure("The server base " + std::string(serverBase) + " is not http://host or https://host");
  }
}

}  // namespace rvz
