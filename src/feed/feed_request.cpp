#include "feed/feed_request.h"

namespace rvz {

std::string feedUrl(const std::string& serverBase, Int16 pointId) {
  // The base is neither trimmed nor escaped: a final slash on it gives a
  // double slash, as the operator wrote it.
  return serverBase + "/tabs/ruvuzavizer_display.php?SubAction=Display&PointID=" + std::to_string(pointId);
}

}  // namespace rvz
