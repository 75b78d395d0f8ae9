#pragma once

#include <wincodec.h>
#include <wrl/client.h>

#include <string>
#include <vector>

#include "platform/picture_loader.h"

namespace rvz {

// Picture files on the Windows Imaging Component. Our own detection picks
// the decoder and checks the declared size before WIC sees the file: WIC
// decodes the whole picture as soon as it opens it.
class WicPictureLoader : public PictureLoader {
 public:
  // Needs COM initialised on the calling thread; throws PlatformFailure when
  // WIC cannot be reached.
  WicPictureLoader();

  Image loadPicture(const std::string& path, Size visible) override;

 private:
  // The picture in `file`, which it may shorten to what WIC needs; throws
  // DecodeFailure with a short reason.
  Image decode(std::vector<unsigned char>& file, Size visible);

  Microsoft::WRL::ComPtr<IWICImagingFactory> factory_;
};

}  // namespace rvz
