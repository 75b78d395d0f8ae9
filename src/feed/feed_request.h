#pragma once

#include <string>

#include "common/int16.h"

namespace rvz {

// The feed request for a display point: the base exactly as given, the feed
// path with its query, and the point id in plain decimal.
std::string feedUrl(const std::string& serverBase, Int16 pointId);

}  // namespace rvz
