#include "platform/windows/wic_picture_loader.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <optional>
#include <vector>

#include "common/failures.h"
#include "pixels/picture_checks.h"
#include "platform/windows/win32_failure.h"
#include "platform/windows/win32_handle.h"
#include "platform/windows/win32_unicode.h"

namespace rvz {
namespace {

using Microsoft::WRL::ComPtr;

std::string hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

void check(HRESULT result, const char* step) {
  if (FAILED(result)) throw DecodeFailure(std::string(step) + " failed: " + hex(result));
}

std::vector<unsigned char> readWholeFile(const std::string& path) {
  const UniqueHandle file(CreateFileW(toWide(path).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) undecodablePicture(path, "cannot be opened: error " + std::to_string(GetLastError()));
  // A pipe or a device in place of the file could hang the screen.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) undecodablePicture(path, "not a regular file");
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size) == FALSE) {
    undecodablePicture(path, "size unknown: error " + std::to_string(GetLastError()));
  }
  if (size.QuadPart > kMaxPictureFileBytes) undecodablePicture(path, "file too large");
  std::vector<unsigned char> bytes;
  try {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
  } catch (const std::bad_alloc&) {
    undecodablePicture(path, "not enough memory to read its " + std::to_string(size.QuadPart) + " bytes");
  }
  std::size_t got = 0;
  while (got < bytes.size()) {
    DWORD n = 0;
    const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - got, 1 << 30));
    if (ReadFile(file.get(), bytes.data() + got, want, &n, nullptr) == FALSE) {
      undecodablePicture(path, "cannot be read: error " + std::to_string(GetLastError()));
    }
    if (n == 0) break;  // the file shrank meanwhile; the decoder judges what is left
    got += n;
  }
  bytes.resize(got);
  return bytes;
}

// The WIC decoder for each format our detection knows.
const GUID& containerOf(PictureFormat format) {
  switch (format) {
    case PictureFormat::Jpeg:
      return GUID_ContainerFormatJpeg;
    case PictureFormat::Png:
      return GUID_ContainerFormatPng;
    case PictureFormat::Gif:
      return GUID_ContainerFormatGif;
    case PictureFormat::Bmp:
      return GUID_ContainerFormatBmp;
    case PictureFormat::WebP:
      break;
  }
  return GUID_ContainerFormatWebp;
}

// Wine's GIF decoder decodes every frame as soon as it opens the file, and
// a file of a few hundred kilobytes can hold thousands of large frames. Only
// the first is shown, so WIC gets the file up to the end of that frame, with
// the trailer after it. A file that ends sooner is left for WIC to refuse.
void keepFirstGifFrame(std::vector<unsigned char>& gif) {
  const auto colourTableBytes = [](unsigned packed) {
    return (packed & 0x80) != 0 ? 3u * (std::size_t{1} << ((packed & 0x07) + 1)) : 0;
  };
  if (gif.size() < 13) return;
  std::size_t at = 13 + colourTableBytes(gif[10]);
  const auto skipSubBlocks = [&] {
    while (at < gif.size() && gif[at] != 0) at += std::size_t{gif[at]} + 1;
    ++at;
  };
  while (at < gif.size() && gif[at] == '!') {
    at += 2;  // introducer and label
    skipSubBlocks();
  }
  if (at + 10 > gif.size() || gif[at] != ',') return;
  at += 10 + colourTableBytes(gif[at + 9]) + 1;  // descriptor, local table, code size
  skipSubBlocks();
  if (at >= gif.size()) return;
  gif.resize(at);
  gif.push_back(';');
}

// The start-of-scan segments of a JPEG, found by walking its markers:
// segments are skipped by their length, so a thumbnail inside one does not
// count, and entropy-coded data is passed over byte by byte.
std::size_t jpegScans(const std::vector<unsigned char>& jpeg) {
  std::size_t scans = 0;
  std::size_t at = 2;
  while (at + 1 < jpeg.size()) {
    const unsigned char marker = jpeg[at + 1];
    if (jpeg[at] != 0xFF || marker == 0xFF) {
      ++at;  // entropy-coded data, or a fill byte before a marker
    } else if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;  // a stuffed 0xFF or a restart marker inside the data
    } else if (marker == 0xD9 || at + 4 > jpeg.size()) {
      break;  // the end of the image
    } else {
      if (marker == 0xDA) ++scans;
      at += 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    }
  }
  return scans;
}

}  // namespace

WicPictureLoader::WicPictureLoader() {
  const HRESULT result =
      CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory_));
  if (FAILED(result)) throw win32Failure("CoCreateInstance (WIC)", static_cast<DWORD>(result));
}

Image WicPictureLoader::loadPicture(const std::string& path, Size visible) {
  std::vector<unsigned char> file = readWholeFile(path);
  try {
    return decode(file, visible);
  } catch (const DecodeFailure& failure) {
    undecodablePicture(path, failure.what());
  }
}

Image WicPictureLoader::decode(std::vector<unsigned char>& file, Size visible) {
  const PictureFormat format = checkedPictureFormat(file, kMaxPictureSide);
  if (format == PictureFormat::Gif) keepFirstGifFrame(file);
  if (format == PictureFormat::Jpeg && jpegScans(file) > static_cast<std::size_t>(kMaxJpegScans)) {
    throw DecodeFailure("more than " + std::to_string(kMaxJpegScans) + " scans");
  }

  // From memory: the file is read once, and what WIC sees is what was checked.
  ComPtr<IWICStream> stream;
  check(factory_->CreateStream(&stream), "stream");
  check(stream->InitializeFromMemory(file.data(), static_cast<DWORD>(file.size())), "stream");
  ComPtr<IWICBitmapDecoder> decoder;
  check(factory_->CreateDecoder(containerOf(format), nullptr, &decoder), "decoder");
  check(decoder->Initialize(stream.Get(), WICDecodeMetadataCacheOnDemand), "decode");
  ComPtr<IWICBitmapFrameDecode> frame;
  check(decoder->GetFrame(0, &frame), "first frame");
  UINT width = 0;
  UINT height = 0;
  check(frame->GetSize(&width, &height), "size");
  checkPictureSide(width, height, kMaxPictureSide);

  // Premultiplied: dropping the alpha leaves the picture composited over
  // black, the colour of an empty screen.
  ComPtr<IWICFormatConverter> converter;
  check(factory_->CreateFormatConverter(&converter), "converter");
  check(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr,
                              0.0, WICBitmapPaletteTypeCustom),
        "conversion");

  // Only the part that can be seen is copied out.
  const Size kept = keptPart(width, height, visible);
  if (kept.width == 0 || kept.height == 0) return Image();
  // Even within the side limit a picture can be more than the machine has;
  // that is one more picture that cannot be shown, not a reason to stop.
  Image picture;
  try {
    picture = Image(kept.width, kept.height, kBlack);
  } catch (const std::bad_alloc&) {
    throw DecodeFailure("not enough memory for " + std::to_string(kept.width) + " x " +
                        std::to_string(kept.height) + " pixels");
  }
  const WICRect part{0, 0, kept.width, kept.height};
  const UINT stride = static_cast<UINT>(kept.width) * sizeof(Pixel);
  check(converter->CopyPixels(&part, stride, stride * static_cast<UINT>(kept.height),
                              reinterpret_cast<BYTE*>(picture.row(0))),
        "pixels");
  // The top byte holds the alpha.
  clearPadding(picture.row(0), static_cast<std::size_t>(kept.width) * static_cast<std::size_t>(kept.height));
  return picture;
}

}  // namespace rvz
