// JPEG through libjpeg(-turbo)'s own interface rather than TurboJPEG's:
// only it lets us bound the number of progressive scans and see every
// warning, at the same speed, as TurboJPEG is a layer over it.

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <vector>

// clang-format off
#include <cstdio>  // first: jpeglib.h needs FILE and size_t
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "common/failures.h"
#include "pixels/picture_format.h"
#include "platform/linux/linux_picture_decoders.h"

namespace rvz {
namespace {

// Each scan passes over the blocks of its components; on a large picture
// even 100 scans take seconds. The bound is what the usual ten-scan script
// needs for the largest picture allowed, 16384 x 16384 without colour
// subsampling (56 million), with room to spare: about a second at most.
constexpr std::uint64_t kMaxScannedBlocks = 64'000'000;

// A progressive file keeps every coefficient of the picture until its last
// scan, two bytes a pixel and colour channel. This is enough for far more
// than a screen shows (a 44-megapixel photograph in full colour
// resolution) and keeps a picture at the side limit from taking half a
// gigabyte; a plain file needs only a few rows of blocks.
constexpr long kMaxDecoderBytes = 256L * 1024 * 1024;

// libjpeg reports failures by calling back; a callback may not throw
// through its C frames, so it jumps back to the step that called libjpeg,
// which turns the message into a DecodeFailure.
struct Session {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  jpeg_progress_mgr progress{};
  std::jmp_buf failed{};
  char message[JMSG_LENGTH_MAX] = {};
  int scan = 0;  // the last scan counted
  std::uint64_t scannedBlocks = 0;

  Session() {
    info.err = jpeg_std_error(&errors);
    errors.error_exit = [](j_common_ptr common) {
      Session& self = *static_cast<Session*>(common->client_data);
      if (common->err->msg_code == JERR_NO_BACKING_STORE) {
        std::snprintf(self.message, sizeof self.message, "needs more than %ld MiB to decode",
                      kMaxDecoderBytes / (1024L * 1024));
      } else {
        (*common->err->format_message)(common, self.message);
      }
      std::longjmp(self.failed, 1);
    };
    // A warning (corrupt data, a premature end) fails the picture rather
    // than showing it half grey; trace messages are dropped. Nothing is
    // printed either way.
    errors.emit_message = [](j_common_ptr common, int level) {
      if (level < 0) (*common->err->error_exit)(common);
    };
    progress.progress_monitor = [](j_common_ptr common) {
      Session& self = *static_cast<Session*>(common->client_data);
      const auto& decompress = *reinterpret_cast<j_decompress_ptr>(common);
      if (!common->is_decompressor || decompress.input_scan_number == self.scan) return;
      self.scan = decompress.input_scan_number;
      for (int i = 0; i < decompress.comps_in_scan; ++i) {
        const jpeg_component_info& component = *decompress.cur_comp_info[i];
        self.scannedBlocks += std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
      }
      if (self.scan > kMaxJpegScans) {
        std::snprintf(self.message, sizeof self.message, "more than %d scans", kMaxJpegScans);
        std::longjmp(self.failed, 1);
      }
      if (self.scannedBlocks > kMaxScannedBlocks) {
        std::snprintf(self.message, sizeof self.message, "too many scans for its size (%d)", self.scan);
        std::longjmp(self.failed, 1);
      }
    };
    info.client_data = this;
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Safe on a session whose creation failed: it frees what was made.
  ~Session() { jpeg_destroy_decompress(&info); }

  [[noreturn]] void fail() const { throw DecodeFailure(message); }
};

// Each step below holds nothing that needs destroying between its setjmp
// and the libjpeg calls that may jump back to it.

bool readHeader(Session& s, PictureBytes file) {
  if (setjmp(s.failed) != 0) return false;
  jpeg_create_decompress(&s.info);
  s.info.progress = &s.progress;
  jpeg_mem_src(&s.info, file.data(), static_cast<unsigned long>(file.size()));
  jpeg_read_header(&s.info, TRUE);
  return true;
}

// Reads the whole input of a progressive file, scan by scan, then leaves
// only the columns that will be kept to decode.
bool start(Session& s, JDIMENSION width) {
  if (setjmp(s.failed) != 0) return false;
  s.info.out_color_space = JCS_EXT_BGRX;
  s.info.mem->max_memory_to_use = kMaxDecoderBytes;
  jpeg_start_decompress(&s.info);
  if (width < s.info.output_width) {
    JDIMENSION left = 0;
    jpeg_crop_scanline(&s.info, &left, &width);
  }
  return true;
}

// Decodes `rows.size()` rows into the rows pointed at, each row's padding
// cleared while it is still in the cache.
bool decodeRows(Session& s, std::span<JSAMPROW> rows, JDIMENSION width) {
  if (setjmp(s.failed) != 0) return false;
  while (s.info.output_scanline < rows.size()) {
    const JDIMENSION first = s.info.output_scanline;
    const JDIMENSION got =
        jpeg_read_scanlines(&s.info, rows.data() + first, static_cast<JDIMENSION>(rows.size()) - first);
    for (JDIMENSION y = first; y < first + got; ++y) clearPadding(reinterpret_cast<Pixel*>(rows[y]), width);
  }
  if (s.info.output_scanline == s.info.output_height) jpeg_finish_decompress(&s.info);
  return true;
}

}  // namespace

Image decodeJpeg(PictureBytes file, Size visible, int maxSide) {
  Session s;
  if (!readHeader(s, file)) s.fail();
  checkPictureSide(s.info.image_width, s.info.image_height, maxSide);
  const Size kept = keptPart(s.info.image_width, s.info.image_height, visible);
  if (kept.width == 0 || kept.height == 0) return Image();
  if (!start(s, static_cast<JDIMENSION>(kept.width))) s.fail();

  Image picture(kept.width, kept.height);
  // Cropping keeps whole blocks, so a row may come out wider than kept; it
  // is then decoded aside and its kept part copied.
  const bool direct = s.info.output_width == static_cast<JDIMENSION>(kept.width);
  std::vector<Pixel> wide(direct ? 0
                                 : std::size_t{s.info.output_width} * static_cast<std::size_t>(kept.height));
  std::vector<JSAMPROW> rows(static_cast<std::size_t>(kept.height));
  for (int y = 0; y < kept.height; ++y) {
    Pixel* target = direct ? picture.row(y)
                           : wide.data() + std::size_t{s.info.output_width} * static_cast<std::size_t>(y);
    rows[static_cast<std::size_t>(y)] = reinterpret_cast<JSAMPROW>(target);
  }
  if (!decodeRows(s, rows, s.info.output_width)) s.fail();
  if (!direct) {
    for (int y = 0; y < kept.height; ++y) {
      std::memcpy(picture.row(y), rows[static_cast<std::size_t>(y)],
                  static_cast<std::size_t>(kept.width) * sizeof(Pixel));
    }
  }
  return picture;
}

}  // namespace rvz
