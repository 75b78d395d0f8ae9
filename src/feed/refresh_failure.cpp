/*
 * Escapes and cuts the cause's message alone; the context goes in as given.
 */
#include "feed/refresh_failure.h"

#include "common/escaped_excerpt.h"

namespace rvz {

RefreshFailure::RefreshFailure(std::string_view context, const std::exception& cause)
    : Failure(std::string(context) + escapedExcerpt(cause.what(), kReasonBytes)) {}

}  // namespace rvz
