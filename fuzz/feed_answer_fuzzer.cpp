// The feed answer from any body a server may send: each setting is read or
// refused with a Failure, and the frames follow from the speed.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "common/failures.h"
#include "feed/feed_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const rvz::FeedAnswer answer(std::string_view(reinterpret_cast<const char*>(data), size));
  try {
    answer.accepted();
  } catch (const rvz::Failure&) {
  }
  try {
    const int frames = answer.transitionFrames();
    if (frames != 350 - 30 * answer.speed()) std::abort();
  } catch (const rvz::Failure&) {
  }
  try {
    answer.secondsPerPicture();
  } catch (const rvz::Failure&) {
  }
  return 0;
}
