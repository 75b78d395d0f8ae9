#pragma once

#include <memory>
#include <string>

#include "pixels/picture_input.h"
#include "platform/picture_loader.h"

namespace rvz {

// Opens a picture file for reading; throws DecodeFailure with a short
// reason for a file that cannot be opened, is not a regular file or is
// over the file size limit. Each backend has its own.
using OpenPictureFile = std::unique_ptr<PictureInput> (*)(const std::string& path);

// Picture files in the formats our own detection knows, each through a
// decoder of its own: libjpeg, libspng, giflib, libwebp and our bitmap
// reader, on the files the backend opens.
class FilePictureLoader : public PictureLoader {
 public:
  explicit FilePictureLoader(OpenPictureFile open) : open_(open) {}

  Image loadPicture(const std::string& path, Size visible) override;

 private:
  OpenPictureFile open_;
};

}  // namespace rvz
