#include "picture_files.h"

#include <spng.h>
#include <webp/encode.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>

// clang-format off
#include <cstdio>  // first: jpeglib.h needs FILE and size_t
#include <jpeglib.h>
// clang-format on

namespace rvz::test {
namespace {

// Low byte first, as BMP and GIF store numbers: 0x1234 goes out as 34 12. Bits above the low 16
// are dropped.
void put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v & 0xFF));
  out.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}
void put32(Bytes& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}
// For a 0xAARRGGBB value, shift 24 gives alpha, 16 red, 8 green and 0 blue.
unsigned char channel(Pixel p, int shift) { return static_cast<unsigned char>((p >> shift) & 0xFF); }

// Variable-width LZW codes, packed least significant bit first.
class BitWriter {
 public:
  // Places the code above the bits still waiting, at most 7 between calls. The code must fit in
  // `width`, or its extra bits would mix with the next one. For example, 256 in 9 bits emits 0x00
  // and leaves a single 1 bit; 5 in 9 bits then makes the buffer 1 + 10, emits 0x0B and leaves two
  // zero bits.
  void put(unsigned code, unsigned width) {
    buffer_ |= code << bits_;
    bits_ += width;
    while (bits_ >= 8) {
      bytes.push_back(static_cast<unsigned char>(buffer_ & 0xFF));
      buffer_ >>= 8;
      bits_ -= 8;
    }
  }
  // Pads the last partial byte with zero bits at the top; adds nothing when the codes ended on a
  // byte boundary.
  void flush() {
    if (bits_ > 0) bytes.push_back(static_cast<unsigned char>(buffer_ & 0xFF));
    buffer_ = 0;
    bits_ = 0;
  }
  Bytes bytes;

 private:
  unsigned buffer_ = 0;
  unsigned bits_ = 0;
};

}  // namespace

void writeBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened gives an empty result, not an exception.
Bytes readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes encodeBmp(const Image& picture) {
  // BMP rows are padded to a multiple of 4 bytes: a width of 5 needs 15 bytes and takes 16.
  const auto rowBytes = static_cast<std::uint32_t>((picture.width() * 3 + 3) / 4 * 4);
  const auto dataBytes = rowBytes * static_cast<std::uint32_t>(picture.height());
  Bytes out{'B', 'M'};
  // The pixels begin at 54, after the 14-byte file header and the 40-byte info header.
  put32(out, 54 + dataBytes);
  put32(out, 0);
  put32(out, 54);
  put32(out, 40);
  put32(out, static_cast<std::uint32_t>(picture.width()));
  put32(out, static_cast<std::uint32_t>(picture.height()));
  put16(out, 1);
  put16(out, 24);
  // The last six header fields are zero except the second, the size of the pixel data.
  for (int i = 0; i < 6; ++i) put32(out, i == 1 ? dataBytes : 0);
  // A positive height in the header means the bottom row comes first.
  for (int y = picture.height() - 1; y >= 0; --y) {
    std::size_t written = 0;
    for (int x = 0; x < picture.width(); ++x, written += 3) {
      const Pixel p = picture.at(x, y);
      out.insert(out.end(), {channel(p, 0), channel(p, 8), channel(p, 16)});
    }
    for (; written < rowBytes; ++written) out.push_back(0);
  }
  return out;
}

namespace {

Bytes jpegFile(const Image& picture, int quality, bool progressive) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // Given a null buffer and size 0, libjpeg allocates the output itself.
  jpeg_mem_dest(&info, &jpeg, &size);
  info.image_width = static_cast<JDIMENSION>(picture.width());
  info.image_height = static_cast<JDIMENSION>(picture.height());
  info.input_components = 4;
  // This libjpeg-turbo layout matches a 0x00RRGGBB pixel in little-endian memory, so rows can be
  // passed without conversion.
  info.in_color_space = JCS_EXT_BGRX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  // The defaults would halve the colour resolution; factors of 1 keep a colour sample for each
  // pixel. This has to follow jpeg_set_defaults, which sets the factors itself.
  for (int i = 0; i < info.num_components; ++i) {
    info.comp_info[i].h_samp_factor = 1;
    info.comp_info[i].v_samp_factor = 1;
  }
  if (progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    // The cast only satisfies libjpeg's non-const row type; the compressor reads the row and does
    // not change it.
    auto* row =
        reinterpret_cast<JSAMPROW>(const_cast<Pixel*>(picture.row(static_cast<int>(info.next_scanline))));
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  // The pointer and size are final only after jpeg_finish_compress. The buffer outlives the
  // destroyed compressor, so it is freed here.
  Bytes out(jpeg, jpeg + size);
  std::free(jpeg);
  return out;
}

}  // namespace

Bytes encodeJpeg(const Image& picture, int quality) { return jpegFile(picture, quality, false); }
Bytes encodeProgressiveJpeg(const Image& picture, int quality) { return jpegFile(picture, quality, true); }

namespace {

// The rows of a GIF in the order it stores them.
std::vector<int> gifRowOrder(int height, bool interlaced) {
  std::vector<int> rows;
  if (!interlaced) {
    for (int y = 0; y < height; ++y) rows.push_back(y);
    return rows;
  }
  // Four passes, each given by first row and step. A height of 10 gives 0 8, 4, 2 6, 1 3 5 7 9; a
  // pass that starts beyond the height adds nothing.
  for (const auto& [first, step] : {std::pair{0, 8}, std::pair{4, 8}, std::pair{2, 4}, std::pair{1, 2}}) {
    for (int y = first; y < height; y += step) rows.push_back(y);
  }
  return rows;
}

Bytes gif(const Image& picture, bool interlaced) {
  std::map<Pixel, unsigned> index;
  std::vector<Pixel> palette;
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      // The emplace succeeds only for a colour not met before, so palette entries follow first
      // appearance and each index matches its place in the palette.
      if (index.emplace(picture.at(x, y), static_cast<unsigned>(palette.size())).second) {
        palette.push_back(picture.at(x, y));
      }
    }
  }
  if (palette.size() > 256) throw std::runtime_error("too many colours for a GIF");
  // The header announces 256 entries whatever the picture uses, so the rest is filled up. No pixel
  // refers to the filling.
  palette.resize(256, kBlack);

  Bytes out{'G', 'I', 'F', '8', '9', 'a'};
  put16(out, static_cast<std::uint32_t>(picture.width()));
  put16(out, static_cast<std::uint32_t>(picture.height()));
  out.insert(out.end(), {0xF7, 0, 0});  // global table of 256 colours
  for (const Pixel p : palette) out.insert(out.end(), {channel(p, 16), channel(p, 8), channel(p, 0)});
  out.push_back(',');
  put32(out, 0);
  put16(out, static_cast<std::uint32_t>(picture.width()));
  put16(out, static_cast<std::uint32_t>(picture.height()));
  out.push_back(interlaced ? 0x40 : 0);

  // Every pixel goes out as a literal 9-bit code; a clear code before the
  // decoder's table would grow to 10 bits keeps the width fixed.
  constexpr unsigned kClear = 256;
  constexpr unsigned kEnd = 257;
  BitWriter codes;
  codes.put(kClear, 9);
  unsigned sinceClear = 0;
  for (const int y : gifRowOrder(picture.height(), interlaced)) {
    for (int x = 0; x < picture.width(); ++x) {
      // After a clear, a decoder adds one table entry for each code but the first. So 254 literals
      // fill entries 258 to 510, and the clear code is still read with 9 bits.
      if (sinceClear == 254) {
        codes.put(kClear, 9);
        sinceClear = 0;
      }
      codes.put(index.at(picture.at(x, y)), 9);
      ++sinceClear;
    }
  }
  codes.put(kEnd, 9);
  codes.flush();
  out.push_back(8);  // minimum code size
  // A block's length is one byte, so the codes are cut into pieces of at most 255: 600 bytes
  // become 255, 255 and 90.
  for (std::size_t at = 0; at < codes.bytes.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, codes.bytes.size() - at);
    out.push_back(static_cast<unsigned char>(n));
    out.insert(out.end(), codes.bytes.begin() + static_cast<std::ptrdiff_t>(at),
               codes.bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  // A block of length zero ends the image data.
  out.push_back(0);
  out.push_back(';');
  return out;
}

// Expects width * height values, row by row. Without `withAlpha` the top byte is dropped and the
// file has three channels.
Bytes png(const std::vector<std::uint32_t>& argb, int width, int height, bool withAlpha, bool interlaced) {
  const std::size_t channels = withAlpha ? 4 : 3;
  Bytes samples;
  samples.reserve(argb.size() * channels);
  for (const std::uint32_t p : argb) {
    samples.insert(samples.end(), {channel(p, 16), channel(p, 8), channel(p, 0)});
    if (withAlpha) samples.push_back(channel(p, 24));
  }
  const std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)> png(spng_ctx_new(SPNG_CTX_ENCODER),
                                                                &spng_ctx_free);
  // Has to be set before encoding, since the finished file is fetched from the context's own
  // buffer.
  spng_set_option(png.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr header{};
  header.width = static_cast<std::uint32_t>(width);
  header.height = static_cast<std::uint32_t>(height);
  header.bit_depth = 8;
  header.color_type = withAlpha ? SPNG_COLOR_TYPE_TRUECOLOR_ALPHA : SPNG_COLOR_TYPE_TRUECOLOR;
  header.interlace_method = interlaced ? SPNG_INTERLACE_ADAM7 : SPNG_INTERLACE_NONE;
  spng_set_ihdr(png.get(), &header);
  if (const int result =
          spng_encode_image(png.get(), samples.data(), samples.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE);
      result != 0) {
    throw std::runtime_error(spng_strerror(result));
  }
  std::size_t size = 0;
  int error = 0;
  auto* buffer = static_cast<unsigned char*>(spng_get_png_buffer(png.get(), &size, &error));
  if (buffer == nullptr) throw std::runtime_error(spng_strerror(error));
  Bytes out(buffer, buffer + size);
  // Fetching the buffer passed its ownership to the caller, so freeing the context does not
  // release it.
  std::free(buffer);
  return out;
}

// Reads on from row 0 through the whole picture, which relies on the rows lying back to back.
std::vector<std::uint32_t> pixelsOf(const Image& picture) {
  return std::vector<std::uint32_t>(picture.row(0), picture.row(0) + picture.width() * picture.height());
}

}  // namespace

Bytes encodeGif(const Image& picture) { return gif(picture, false); }
Bytes encodeInterlacedGif(const Image& picture) { return gif(picture, true); }

Bytes encodePng(const std::vector<std::uint32_t>& argb, int width, int height, bool withAlpha) {
  return png(argb, width, height, withAlpha, false);
}
Bytes encodePng(const Image& picture) {
  return png(pixelsOf(picture), picture.width(), picture.height(), false, false);
}
Bytes encodeInterlacedPng(const Image& picture) {
  return png(pixelsOf(picture), picture.width(), picture.height(), false, true);
}

// The bytes are laid out as B, G, R, A explicitly, whatever the machine's byte order. libwebp may
// alter the colour of pixels whose alpha is 0; the others come back exactly.
Bytes encodeWebp(const std::vector<std::uint32_t>& argb, int width, int height) {
  Bytes bgra;
  bgra.reserve(argb.size() * 4);
  for (const std::uint32_t p : argb)
    bgra.insert(bgra.end(), {channel(p, 0), channel(p, 8), channel(p, 16), channel(p, 24)});
  std::uint8_t* webp = nullptr;
  const std::size_t size = WebPEncodeLosslessBGRA(bgra.data(), width, height, width * 4, &webp);
  if (size == 0) throw std::runtime_error("WebP encoding failed");
  Bytes out(webp, webp + size);
  WebPFree(webp);
  return out;
}

Bytes encodeWebp(const Image& picture) {
  std::vector<std::uint32_t> argb = pixelsOf(picture);
  // The top byte of a picture's pixel is not used as alpha here; setting it to 255 makes the
  // result opaque.
  for (std::uint32_t& p : argb) p |= 0xFF000000u;
  return encodeWebp(argb, picture.width(), picture.height());
}

Bytes encodeLossyWebp(const Image& picture, int quality) {
  WebPConfig config;
  if (WebPConfigInit(&config) == 0) throw std::runtime_error("libwebp version mismatch");
  config.quality = static_cast<float>(quality);
  config.method = 0;  // the fastest: large pictures are encoded in seconds, not minutes
  WebPPicture input;
  if (WebPPictureInit(&input) == 0) throw std::runtime_error("libwebp version mismatch");
  const std::unique_ptr<WebPPicture, decltype(&WebPPictureFree)> owner(&input, &WebPPictureFree);
  input.width = picture.width();
  input.height = picture.height();
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  const std::unique_ptr<WebPMemoryWriter, decltype(&WebPMemoryWriterClear)> written(&writer,
                                                                                    &WebPMemoryWriterClear);
  input.writer = WebPMemoryWrite;
  input.custom_ptr = &writer;
  if (WebPPictureImportBGRX(&input, reinterpret_cast<const std::uint8_t*>(picture.row(0)),
                            picture.width() * static_cast<int>(sizeof(Pixel))) == 0 ||
      WebPEncode(&config, &input) == 0) {
    throw std::runtime_error("WebP encoding failed");
  }
  return Bytes(writer.mem, writer.mem + writer.size);
}

// The extension is compared exactly, so ".PNG" or ".jpeg" throws, and then no file is created.
// JPEG stays lossy even at quality 100, so its colour may be slightly off when decoded.
void writeSolidPicture(const std::string& path, int width, int height, Pixel color) {
  const Image picture(width, height, color);
  const std::string extension = std::filesystem::path(path).extension().string();
  if (extension == ".bmp") return writeBytes(path, encodeBmp(picture));
  if (extension == ".png") return writeBytes(path, encodePng(picture));
  if (extension == ".gif") return writeBytes(path, encodeGif(picture));
  if (extension == ".jpg") return writeBytes(path, encodeJpeg(picture, 100));
  if (extension == ".webp") return writeBytes(path, encodeWebp(picture));
  throw std::runtime_error("no encoder for " + path);
}

}  // namespace rvz::test
