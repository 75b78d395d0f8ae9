/*
 * Words the failure text for a time-out.
 */
#include "platform/http_transfer.h"

namespace rvz {

std::string timeOutReason(std::chrono::milliseconds timeout) {
  // Whole seconds print as s, anything else as ms: 60000 gives "60 s", 1500 gives "1500 ms".
  return "time-out: no whole answer within " + (timeout.count() % 1000 == 0
                                                    ? std::to_string(timeout.count() / 1000) + " s"
                                                    : std::to_string(timeout.count()) + " ms");
}

}  // namespace rvz
