#pragma once

#include <memory>
#include <string>

#include "pixels/picture_input.h"

namespace rvz {

// A picture file opened for reading as a stream; throws DecodeFailure for a
// file that cannot be opened, is a link, is not a regular file or is over
// the file size limit.
std::unique_ptr<PictureInput> openPosixPictureFile(const std::string& path);

}  // namespace rvz
