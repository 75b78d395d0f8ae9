// Decoding a picture file into a picture for the surface, next to
// TurboJPEG's own decode of the same bytes.

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <memory>
#include <random>
#include <string>

#include "picture_files.h"
#include "platform/linux/linux_picture_loader.h"
#include "statistics.h"
#include "temp_folder.h"

namespace rvz {
namespace {

constexpr int kSizes[][2] = {{1920, 1080}, {3840, 2160}};

// Something like a photograph: smooth gradients with noise on top, which
// neither compresses away nor is pure noise.
Image photoLike(int width, int height) {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> noise(-12, 12);
  Image picture(width, height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const auto channel = [&](int base) {
        return static_cast<std::uint8_t>(std::clamp(base + noise(random), 0, 255));
      };
      picture.set(x, y,
                  rgb(channel(x * 255 / width), channel(y * 255 / height),
                      channel((x + y) * 127 / (width + height) + 64)));
    }
  }
  return picture;
}

struct BenchFiles {
  test::TempFolder folder;
  std::string jpeg[2];
  std::string png;

  BenchFiles() {
    for (int i = 0; i < 2; ++i) {
      const Image picture = photoLike(kSizes[i][0], kSizes[i][1]);
      jpeg[i] = (folder.path() / ("photo" + std::to_string(i) + ".jpg")).string();
      test::writeBytes(jpeg[i], test::encodeJpeg(picture, 90));
      if (i == 0) {
        png = (folder.path() / "photo.png").string();
        test::writeBytes(png, test::encodePng(picture));
      }
    }
  }
};

BenchFiles& files() {
  static BenchFiles instance;
  return instance;
}

void label(benchmark::State& state, int i) {
  state.SetLabel(std::to_string(kSizes[i][0]) + "x" + std::to_string(kSizes[i][1]));
}

void BM_LoadPictureJpeg(benchmark::State& state) {
  const auto i = static_cast<std::size_t>(state.range(0));
  files();  // written before the clock runs
  for (auto _ : state) benchmark::DoNotOptimize(LoadPicture(files().jpeg[i]));
  label(state, static_cast<int>(i));
}

// The same bytes, already in memory, straight into a reused buffer.
void BM_TurboJpegDecode(benchmark::State& state) {
  const auto i = static_cast<std::size_t>(state.range(0));
  const test::Bytes jpeg = test::readBytes(files().jpeg[i]);
  const std::unique_ptr<void, decltype(&tjDestroy)> tj(tjInitDecompress(), &tjDestroy);
  Image out(kSizes[i][0], kSizes[i][1]);
  for (auto _ : state) {
    tjDecompress2(tj.get(), jpeg.data(), jpeg.size(), reinterpret_cast<unsigned char*>(out.row(0)),
                  out.width(), 0, out.height(), TJPF_BGRX, 0);
    benchmark::DoNotOptimize(out.row(0));
  }
  label(state, static_cast<int>(i));
}

// The same, into a fresh buffer each time as a new picture needs: the
// difference to the one above is the cost of first touching new memory.
void BM_TurboJpegDecodeFreshBuffer(benchmark::State& state) {
  const auto i = static_cast<std::size_t>(state.range(0));
  const test::Bytes jpeg = test::readBytes(files().jpeg[i]);
  const std::unique_ptr<void, decltype(&tjDestroy)> tj(tjInitDecompress(), &tjDestroy);
  const int width = kSizes[i][0];
  const int height = kSizes[i][1];
  for (auto _ : state) {
    const std::unique_ptr<Pixel[]> out(
        new Pixel[static_cast<std::size_t>(width) * static_cast<std::size_t>(height)]);
    tjDecompress2(tj.get(), jpeg.data(), jpeg.size(), reinterpret_cast<unsigned char*>(out.get()), width, 0,
                  height, TJPF_BGRX, 0);
    benchmark::DoNotOptimize(out.get());
  }
  label(state, static_cast<int>(i));
}

// What SDL2_image alone would cost for the same file.
void BM_SdlImageJpeg(benchmark::State& state) {
  const auto i = static_cast<std::size_t>(state.range(0));
  files();
  for (auto _ : state) {
    SDL_Surface* surface = IMG_Load(files().jpeg[i].c_str());
    SDL_Surface* converted = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_XRGB8888, 0);
    benchmark::DoNotOptimize(converted);
    SDL_FreeSurface(converted);
    SDL_FreeSurface(surface);
  }
  label(state, static_cast<int>(i));
}

void BM_LoadPicturePng(benchmark::State& state) {
  files();
  for (auto _ : state) benchmark::DoNotOptimize(LoadPicture(files().png));
  label(state, 0);
}

BENCHMARK(BM_LoadPictureJpeg)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(BM_TurboJpegDecode)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(BM_TurboJpegDecodeFreshBuffer)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(BM_SdlImageJpeg)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(BM_LoadPicturePng)->Unit(benchmark::kMillisecond)->Apply(repeated);

}  // namespace
}  // namespace rvz
