#pragma once

#include <string>
#include <string_view>

#include "common/int16.h"

namespace rvz {

// The feed request for a display point: the base exactly as given, the feed
// path with its query, and the point id in plain decimal.
std::string feedUrl(const std::string& serverBase, Int16 pointId);

// Throws FetchFailure unless `serverBase` is http:// or https:// (in any
// case) followed by a host: without one, the feed path's first segment would
// become the host the request goes to.
void checkServerBase(std::string_view serverBase);

}  // namespace rvz
