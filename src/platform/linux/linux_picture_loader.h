#pragma once

#include <string>

#include "platform/picture_loader.h"

namespace rvz {

// Picture files on TurboJPEG and SDL2_image.
class LinuxPictureLoader : public PictureLoader {
 public:
  Image loadPicture(const std::string& path, Size visible) override;
};

constexpr int kMaxPictureSide = 16384;

}  // namespace rvz
