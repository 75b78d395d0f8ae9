#pragma once

// The picture loader as the program of this build wires it: the shared
// decoders on the files this home's backend opens.

#include "decoders/file_picture_loader.h"
#include "pixels/image.h"
#ifdef _WIN32
#include "platform/windows/win32_picture_file.h"
#else
#include "platform/posix/posix_picture_file.h"
#endif

namespace rvz::test {

inline FilePictureLoader homePictureLoader() {
#ifdef _WIN32
  keepPictureBlocks();
  return FilePictureLoader(openWin32PictureFile);
#else
  return FilePictureLoader(openPosixPictureFile);
#endif
}

// Where the test data folder is for this build's programs: under Wine the
// Unix root is drive Z:.
inline std::string testDataPath(const std::string& unixPath) {
#ifdef _WIN32
  return "Z:" + unixPath;
#else
  return unixPath;
#endif
}

}  // namespace rvz::test
