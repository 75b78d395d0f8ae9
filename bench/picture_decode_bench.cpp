// One program for both homes, run by bench/decode_side_by_side.py on the
// same files: the time of a JPEG's decode as the program does it (the part
// a 960 x 540 window keeps), median of many, and the memory and time of one
// decode of a large picture.
//
//   picture_decode_bench JPEG PNG
//
// prints "jpeg_ms MEDIAN" and "png_peak_mib GROWTH png_ms TIME".

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "home_picture_loader.h"

#ifdef _WIN32
#include <windows.h>
// clang-format off
#include <psapi.h>  // after windows.h, which it needs
// clang-format on
#endif

namespace {

constexpr rvz::Size kWindow{960, 540};
constexpr int kJpegRuns = 41;

// The process's peak resident memory so far, in bytes.
double peakBytes() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return static_cast<double>(counters.PeakWorkingSetSize);
#else
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) * 1024;
  }
  return 0;
#endif
}

double millisecondsOf(rvz::FilePictureLoader& loader, const std::string& path) {
  const auto start = std::chrono::steady_clock::now();
  const rvz::Image picture = loader.loadPicture(path, kWindow);
  const auto end = std::chrono::steady_clock::now();
  if (picture.empty()) std::fprintf(stderr, "%s decoded to nothing\n", path.c_str());
  return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s JPEG PNG\n", argv[0]);
    return 2;
  }
  try {
    rvz::FilePictureLoader loader = rvz::test::homePictureLoader();
    // The large picture first, while the peak is still the program's own.
    const double before = peakBytes();
    const double pngMs = millisecondsOf(loader, argv[2]);
    const double growth = peakBytes() - before;
    std::vector<double> jpegMs;
    for (int i = 0; i < kJpegRuns; ++i) jpegMs.push_back(millisecondsOf(loader, argv[1]));
    std::nth_element(jpegMs.begin(), jpegMs.begin() + kJpegRuns / 2, jpegMs.end());
    std::printf("jpeg_ms %.3f\npng_peak_mib %.1f png_ms %.1f\n", jpegMs[kJpegRuns / 2],
                growth / (1024 * 1024), pngMs);
    return 0;
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "%s\n", failure.what());
    return 1;
  }
}
