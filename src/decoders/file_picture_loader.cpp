/*
 * Opens a picture through the backend's function and decodes it; a DecodeFailure from either step
 * goes to undecodablePicture with the path.
 */
#include "decoders/file_picture_loader.h"

#include "common/failures.h"
#include "decoders/picture_decoders.h"

namespace rvz {

Image FilePictureLoader::loadPicture(const std::string& path, Size visible) {
  try {
    const std::unique_ptr<PictureInput> file = open_(path);
    return decodePicture(*file, visible, kMaxPictureSide);
  } catch (const DecodeFailure& failure) {
    undecodablePicture(path, failure.what());
  }
}

}  // namespace rvz
