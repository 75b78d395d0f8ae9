// Decoding a picture file into a picture for the surface, next to each
// format's library decoding the same bytes on its own: TurboJPEG for JPEG
// (with the buffer reused and fresh) and libspng for PNG.

#include <benchmark/benchmark.h>
#include <spng.h>
#include <turbojpeg.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "decoders/picture_decoders.h"
#include "home_picture_loader.h"
#include "photo_like.h"
#include "picture_files.h"
#include "pixels/picture_format.h"
#include "side_by_side.h"
#include "statistics.h"
#include "temp_folder.h"

namespace rvz {
namespace {

constexpr Size kSizes[] = {{1920, 1080}, {3840, 2160}};

struct BenchFiles {
  test::TempFolder folder;
  std::string jpeg[2];
  std::string png;

  BenchFiles() {
    for (std::size_t i = 0; i < 2; ++i) {
      const Image picture = photoLike(kSizes[i].width, kSizes[i].height);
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

// The whole decoding path on a file already in memory.
Image decodeInMemory(const test::Bytes& file, Size visible) {
  MemoryInput input(file);
  return decodePicture(input, visible, kMaxPictureSide);
}

void label(benchmark::State& state, Size size) {
  state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height));
}

// TurboJPEG's decode of `jpeg` into a fresh buffer of `size`, as a new picture needs.
void turboJpegDecodeFresh(tjhandle tj, const test::Bytes& jpeg, Size size) {
  const std::unique_ptr<Pixel[]> out(
      new Pixel[static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height)]);
  tjDecompress2(tj, jpeg.data(), jpeg.size(), reinterpret_cast<unsigned char*>(out.get()), size.width, 0,
                size.height, TJPF_BGRX, 0);
  benchmark::DoNotOptimize(out.get());
}

// libspng's decode of the whole of `png` at once into a fresh RGBA buffer.
void spngDecodeFresh(test::Bytes& png) {
  const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> ctx(spng_ctx_new(0), &spng_ctx_free);
  spng_set_png_buffer(ctx.get(), png.data(), png.size());
  std::size_t size = 0;
  spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size);
  const std::unique_ptr<unsigned char[]> out(new unsigned char[size]);
  spng_decode_image(ctx.get(), out.get(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
  benchmark::DoNotOptimize(out.get());
}

// The whole road of a picture: the file read, our detection, the decode
// straight into the picture's layout.
void BM_LoadPictureJpeg(benchmark::State& state) {
  const auto i = static_cast<std::size_t>(state.range(0));
  const std::string& path = files().jpeg[i];  // written before the clock runs
  FilePictureLoader loader = test::homePictureLoader();
  for (auto _ : state) benchmark::DoNotOptimize(loader.loadPicture(path, kSizes[i]));
  label(state, kSizes[i]);
}

// The same from bytes already in memory, as TurboJPEG gets them below.
void BM_DecodePictureJpeg(benchmark::State& state) {
  const auto i = static_cast<std::size_t>(state.range(0));
  const test::Bytes jpeg = test::readBytes(files().jpeg[i]);
  for (auto _ : state) benchmark::DoNotOptimize(decodeInMemory(jpeg, kSizes[i]));
  label(state, kSizes[i]);
}

// TurboJPEG's own decode of the same bytes into a fresh buffer each time,
// as a new picture needs.
void BM_TurboJpegDecodeFreshBuffer(benchmark::State& state) {
  const auto i = static_cast<std::size_t>(state.range(0));
  const test::Bytes jpeg = test::readBytes(files().jpeg[i]);
  const std::unique_ptr<void, decltype(&tjDestroy)> tj(tjInitDecompress(), &tjDestroy);
  const Size size = kSizes[i];
  for (auto _ : state) turboJpegDecodeFresh(tj.get(), jpeg, size);
  label(state, size);
}

// The same into one buffer reused: the difference to the one above is the
// cost of first touching new memory.
void BM_TurboJpegDecodeReusedBuffer(benchmark::State& state) {
  const auto i = static_cast<std::size_t>(state.range(0));
  const test::Bytes jpeg = test::readBytes(files().jpeg[i]);
  const std::unique_ptr<void, decltype(&tjDestroy)> tj(tjInitDecompress(), &tjDestroy);
  Image out(kSizes[i].width, kSizes[i].height);
  for (auto _ : state) {
    tjDecompress2(tj.get(), jpeg.data(), jpeg.size(), reinterpret_cast<unsigned char*>(out.row(0)),
                  out.width(), 0, out.height(), TJPF_BGRX, 0);
    benchmark::DoNotOptimize(out.row(0));
  }
  label(state, kSizes[i]);
}

void BM_LoadPicturePng(benchmark::State& state) {
  const std::string& path = files().png;
  FilePictureLoader loader = test::homePictureLoader();
  for (auto _ : state) benchmark::DoNotOptimize(loader.loadPicture(path, kSizes[0]));
  label(state, kSizes[0]);
}

void BM_DecodePicturePng(benchmark::State& state) {
  const test::Bytes png = test::readBytes(files().png);
  for (auto _ : state) benchmark::DoNotOptimize(decodeInMemory(png, kSizes[0]));
  label(state, kSizes[0]);
}

// libspng alone, the whole picture at once into a fresh RGBA buffer: what
// our row-by-row decode with the conversion to the picture's layout costs
// beyond it.
void BM_SpngDecode(benchmark::State& state) {
  test::Bytes png = test::readBytes(files().png);
  for (auto _ : state) spngDecodeFresh(png);
  label(state, kSizes[0]);
}

void BM_JpegNextToTurboJpeg(benchmark::State& state) {
  const auto i = static_cast<std::size_t>(state.range(0));
  const test::Bytes jpeg = test::readBytes(files().jpeg[i]);
  const std::unique_ptr<void, decltype(&tjDestroy)> tj(tjInitDecompress(), &tjDestroy);
  const Size size = kSizes[i];
  alternate(
      state, [&] { benchmark::DoNotOptimize(decodeInMemory(jpeg, size)); },
      [&] { turboJpegDecodeFresh(tj.get(), jpeg, size); });
  label(state, size);
}

void BM_PngNextToSpng(benchmark::State& state) {
  test::Bytes png = test::readBytes(files().png);
  alternate(
      state, [&] { benchmark::DoNotOptimize(decodeInMemory(png, kSizes[0])); },
      [&] { spngDecodeFresh(png); });
  label(state, kSizes[0]);
}

BENCHMARK(BM_JpegNextToTurboJpeg)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(BM_PngNextToSpng)->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(BM_LoadPictureJpeg)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(BM_DecodePictureJpeg)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(BM_TurboJpegDecodeFreshBuffer)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(BM_TurboJpegDecodeReusedBuffer)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(BM_LoadPicturePng)->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(BM_DecodePicturePng)->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(BM_SpngDecode)->Unit(benchmark::kMillisecond)->Apply(repeated);

}  // namespace
}  // namespace rvz
