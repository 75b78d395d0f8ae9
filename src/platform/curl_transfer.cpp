/*
 * Keeps the loop and time-out it is given, but openUrl fetches nothing and throws FetchFailure for
 * every URL.
 */
#include "platform/curl_transfer.h"

#include "common/failures.h"

namespace rvz {

CurlTransfer::CurlTransfer(EventLoop& loop, std::chrono::milliseconds timeout)
    : loop_(loop), timeout_(timeout) {}

CurlTransfer::~CurlTransfer() = default;

std::string CurlTransfer::openUrl(const std::string& /*url*/) {
  throw FetchFailure("HTTP is not available yet");
}

}  // namespace rvz
