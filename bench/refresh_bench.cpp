// One program for both homes, run by bench/refresh_side_by_side.py against
// the same local feed server: the time of one refresh's request as the
// program makes it (its transfer in the home's event loop), median of many.
//
//   refresh_bench URL
//
// prints "refresh_ms MEDIAN first_ms FIRST".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/curl/curl_http_transfer.h"

#ifdef _WIN32
#include "platform/windows/win32_event_loop.h"
#else
#include "platform/posix/posix_event_loop.h"
#endif

namespace {

constexpr int kRuns = 101;

#ifdef _WIN32
rvz::Win32EventLoop makeLoop() { return rvz::Win32EventLoop(L"RefreshBench"); }
#else
rvz::PosixEventLoop makeLoop() { return {}; }
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s URL\n", argv[0]);
    return 2;
  }
  try {
    auto loop = makeLoop();
    rvz::CurlHttpTransfer http(loop, loop);
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
      const auto start = std::chrono::steady_clock::now();
      http.openUrl(argv[1]);
      ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double first = ms.front();
    std::nth_element(ms.begin(), ms.begin() + kRuns / 2, ms.end());
    std::printf("refresh_ms %.3f first_ms %.3f\n", ms[kRuns / 2], first);
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
}
