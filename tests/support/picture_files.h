#pragma once

#include <string>
#include <vector>

#include "pattern_picture.h"
#include "picture_bytes.h"
#include "pixels/image.h"

namespace rvz::test {

void writeBytes(const std::string& path, const Bytes& bytes);
Bytes readBytes(const std::string& path);

// Encoders for real picture files of a known content.
Bytes encodeBmp(const Image& picture);                           // 24-bit, bottom-up
Bytes encodeJpeg(const Image& picture, int quality);             // 4:4:4 at the given quality
Bytes encodeProgressiveJpeg(const Image& picture, int quality);  // the same in libjpeg's ten scans
Bytes encodeGif(const Image& picture);                           // at most 256 colours
Bytes encodeInterlacedGif(const Image& picture);                 // the same, rows interlaced
// A PNG from 0xAARRGGBB values, alpha kept when `withAlpha`.
Bytes encodePng(const std::vector<std::uint32_t>& argb, int width, int height, bool withAlpha);
Bytes encodePng(const Image& picture);
Bytes encodeInterlacedPng(const Image& picture);  // Adam7
// A lossless WebP from 0xAARRGGBB values, or opaque from a picture.
Bytes encodeWebp(const std::vector<std::uint32_t>& argb, int width, int height);
Bytes encodeWebp(const Image& picture);
Bytes encodeLossyWebp(const Image& picture, int quality);  // the fastest method

// A picture of one colour in a format chosen by the name's extension
// (.bmp, .png, .gif, .jpg, .webp), written to `path`.
void writeSolidPicture(const std::string& path, int width, int height, Pixel color);

}  // namespace rvz::test
