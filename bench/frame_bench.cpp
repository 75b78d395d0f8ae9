// One frame of a slide: the copy of the surface into the back image and the
// hand-over of the changed rows that a present does, next to a plain memcpy
// of one frame's bytes.

#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "picture_files.h"
#include "pixels/back_image.h"
#include "statistics.h"

namespace rvz {
namespace {

constexpr int kSizes[][2] = {{960, 540}, {1920, 1080}, {3840, 2160}};
constexpr int kSlideFrames = 350;  // transition speed 0

struct FreeSurface {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};

// The window surface present converts the changed rows into, in memory.
class MemoryPresent {
 public:
  MemoryPresent(int width, int height)
      : surface_(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_XRGB8888)) {}

  void operator()(BackImage& back) {
    const RowSpan rows = back.takeChanged();
    if (rows.empty()) return;
    auto* target = static_cast<std::uint8_t*>(surface_->pixels) + std::ptrdiff_t{rows.top} * surface_->pitch;
    SDL_ConvertPixels(back.width(), rows.bottom - rows.top, SDL_PIXELFORMAT_XRGB8888,
                      back.pixels().row(rows.top), back.width() * 4, SDL_PIXELFORMAT_XRGB8888, target,
                      surface_->pitch);
    benchmark::DoNotOptimize(surface_->pixels);
  }

 private:
  std::unique_ptr<SDL_Surface, FreeSurface> surface_;
};

double memcpyNanoseconds(const std::vector<Pixel>& from, std::vector<Pixel>& to) {
  constexpr int kRounds = 50;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(Pixel));
    benchmark::ClobberMemory();
  }
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

// `averageSlide`: the frames cycle through the offsets of a 350-frame slide,
// so the time is the mean over a whole slide; otherwise every frame is the
// final one, the whole surface at (0, 0).
void slideFrame(benchmark::State& state, bool averageSlide) {
  const int width = kSizes[state.range(0)][0];
  const int height = kSizes[state.range(0)][1];
  const Image surface = test::patternPicture(width, height);
  BackImage back(width, height, kBlack);
  MemoryPresent present(width, height);
  const auto step = static_cast<float>(static_cast<double>(height) / kSlideFrames);
  std::vector<int> offsets;
  for (int i = averageSlide ? kSlideFrames - 1 : 0; i >= 0; --i) {
    offsets.push_back(static_cast<int>(std::nearbyint(i * double{step})));
  }

  std::size_t frame = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    back.bitBlt(0, -offsets[frame], width, height, surface);
    present(back);
    frame = frame + 1 == offsets.size() ? 0 : frame + 1;
  }
  const double perFrame =
      std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
      static_cast<double>(state.iterations());

  std::vector<Pixel> from(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kWhite);
  std::vector<Pixel> to(from.size());
  state.counters["x_memcpy"] = perFrame / memcpyNanoseconds(from, to);
  state.SetBytesProcessed(state.iterations() * std::int64_t{width} * height * 4);
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
}

void BM_SlideFrameMeanOfSlide(benchmark::State& state) { slideFrame(state, true); }
void BM_SlideFrameFinal(benchmark::State& state) { slideFrame(state, false); }

void BM_MemcpyFrame(benchmark::State& state) {
  const int width = kSizes[state.range(0)][0];
  const int height = kSizes[state.range(0)][1];
  std::vector<Pixel> from(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kWhite);
  std::vector<Pixel> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size() * sizeof(Pixel));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * std::int64_t{width} * height * 4);
  state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
}

BENCHMARK(BM_SlideFrameMeanOfSlide)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Apply(repeated);
BENCHMARK(BM_SlideFrameFinal)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Apply(repeated);
BENCHMARK(BM_MemcpyFrame)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond)->Apply(repeated);

}  // namespace
}  // namespace rvz
