// Our decode of what a 960 x 540 window shows of a large picture, next to
// each format's library decoding only that part by its own means:
// libjpeg-turbo's cropped scanlines (djpeg -crop), libspng's rows up to the
// window's last, libwebp's cropping (dwebp -crop).

#include <benchmark/benchmark.h>
#include <spng.h>
#include <webp/decode.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

// clang-format off
#include <cstdio>  // first: jpeglib.h needs FILE and size_t
#include <jpeglib.h>
// clang-format on

#include "decoders/picture_decoders.h"
#include "photo_like.h"
#include "picture_files.h"
#include "pixels/picture_format.h"
#include "side_by_side.h"
#include "statistics.h"

namespace rvz {
namespace {

constexpr Size kWindow{960, 540};
// 1, 16 and 64 megapixels.
constexpr std::array<int, 3> kSides = {1000, 4000, 8000};

enum Format { Jpeg, Png, Webp };

// The three files of one photograph-like picture, encoded once a size.
struct SizeFiles {
  test::Bytes files[3];

  explicit SizeFiles(int side) {
    const Image picture = photoLike(side, side);
    files[Jpeg] = test::encodeJpeg(picture, 90);
    files[Png] = test::encodePng(picture);
    files[Webp] = test::encodeLossyWebp(picture, 80);
  }
};

test::Bytes& fileOf(Format format, std::size_t size) {
  static std::unique_ptr<SizeFiles> made[kSides.size()];
  if (!made[size]) made[size] = std::make_unique<SizeFiles>(kSides[size]);
  return made[size]->files[format];
}

Image ourDecode(const test::Bytes& file) {
  MemoryInput input(file);
  return decodePicture(input, kWindow, kMaxPictureSide);
}

void libjpegCropped(const test::Bytes& jpeg) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), jpeg.size());
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_EXT_BGRX;
  jpeg_start_decompress(&info);
  JDIMENSION left = 0;
  JDIMENSION width = std::min<JDIMENSION>(kWindow.width, info.output_width);
  jpeg_crop_scanline(&info, &left, &width);
  const JDIMENSION height = std::min<JDIMENSION>(kWindow.height, info.output_height);
  std::vector<Pixel> out(std::size_t{info.output_width} * height);
  while (info.output_scanline < height) {
    auto* row =
        reinterpret_cast<JSAMPROW>(out.data() + std::size_t{info.output_scanline} * info.output_width);
    jpeg_read_scanlines(&info, &row, 1);
  }
  benchmark::DoNotOptimize(out.data());
  jpeg_destroy_decompress(&info);
}

void spngVisibleRows(test::Bytes& png) {
  const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> context(spng_ctx_new(0), &spng_ctx_free);
  spng_set_png_buffer(context.get(), png.data(), png.size());
  spng_ihdr header{};
  spng_get_ihdr(context.get(), &header);
  spng_decode_image(context.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_PROGRESSIVE);
  const std::uint32_t height = std::min<std::uint32_t>(kWindow.height, header.height);
  std::vector<unsigned char> rows(std::size_t{header.width} * 4 * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    spng_decode_row(context.get(), rows.data() + std::size_t{header.width} * 4 * y,
                    std::size_t{header.width} * 4);
  }
  benchmark::DoNotOptimize(rows.data());
}

void libwebpCropped(const test::Bytes& webp) {
  WebPDecoderConfig config;
  WebPInitDecoderConfig(&config);
  WebPGetFeatures(webp.data(), webp.size(), &config.input);
  config.options.use_cropping = 1;
  config.options.crop_width = std::min(kWindow.width, config.input.width);
  config.options.crop_height = std::min(kWindow.height, config.input.height);
  std::vector<Pixel> out(static_cast<std::size_t>(config.options.crop_width) *
                         static_cast<std::size_t>(config.options.crop_height));
  config.output.colorspace = MODE_bgrA;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = reinterpret_cast<std::uint8_t*>(out.data());
  config.output.u.RGBA.stride = config.options.crop_width * static_cast<int>(sizeof(Pixel));
  config.output.u.RGBA.size = out.size() * sizeof(Pixel);
  WebPDecode(webp.data(), webp.size(), &config);
  benchmark::DoNotOptimize(out.data());
}

void label(benchmark::State& state, std::size_t size) {
  const int megapixels = kSides[size] * kSides[size] / 1'000'000;
  state.SetLabel(std::to_string(megapixels) + " MP, " + std::to_string(kSides[size]) + "^2");
}

template <typename Library>
void nextToLibrary(benchmark::State& state, Format format, Library library) {
  const auto size = static_cast<std::size_t>(state.range(0));
  test::Bytes& file = fileOf(format, size);  // made before the clock runs
  alternate(
      state, [&] { benchmark::DoNotOptimize(ourDecode(file)); }, [&] { library(file); });
  label(state, size);
}

void BM_CroppedJpegNextToLibjpeg(benchmark::State& state) { nextToLibrary(state, Jpeg, libjpegCropped); }
void BM_CroppedPngNextToSpngRows(benchmark::State& state) { nextToLibrary(state, Png, spngVisibleRows); }
void BM_CroppedWebpNextToLibwebp(benchmark::State& state) { nextToLibrary(state, Webp, libwebpCropped); }

BENCHMARK(BM_CroppedJpegNextToLibjpeg)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(BM_CroppedPngNextToSpngRows)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Apply(repeated);
BENCHMARK(BM_CroppedWebpNextToLibwebp)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Apply(repeated);

}  // namespace
}  // namespace rvz
