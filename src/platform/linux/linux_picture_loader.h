#pragma once

#include <string>

#include "platform/picture_loader.h"

namespace rvz {

// Picture files in the formats our own detection knows, each through a
// decoder of its own: libjpeg, libspng, giflib, libwebp and our bitmap
// reader.
class LinuxPictureLoader : public PictureLoader {
 public:
  Image loadPicture(const std::string& path, Size visible) override;
};

}  // namespace rvz
