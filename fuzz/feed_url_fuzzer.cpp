// The feed request's URL from any server base and point id: a base is
// accepted or refused with a Failure, and the URL is the base, the feed
// path and the id in decimal.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/failures.h"
#include "feed/feed_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::int16_t pointId = 0;
  std::memcpy(&pointId, data, 2);
  const std::string base(reinterpret_cast<const char*>(data) + 2, size - 2);
  try {
    rvz::checkServerBase(base);
  } catch (const rvz::Failure&) {
  }
  const std::string url = rvz::feedUrl(base, pointId);
  const std::string id = std::to_string(pointId);
  if (url.compare(0, base.size(), base) != 0) std::abort();
  if (url.size() < base.size() + id.size() || url.compare(url.size() - id.size(), id.size(), id) != 0)
    std::abort();
  return 0;
}
