// JPEG through libjpeg(-turbo)'s own interface rather than TurboJPEG's:
// only it lets us bound the number of progressive scans and see every
// warning, at the same speed, as TurboJPEG is a layer over it.

#include <csetjmp>
#include <cstdint>
#include <string>
#include <vector>

// clang-format off
#include <cstdio>  // first: jpeglib.h needs FILE and size_t
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "common/failures.h"
#include "decoders/picture_decoders.h"
#include "pixels/picture_format.h"

namespace rvz {
namespace {

// Each scan passes over the blocks of its components; on a large picture
// even 100 scans take seconds. The bound is what the usual ten-scan script
// needs for the largest picture allowed, 16384 x 16384 without colour
// subsampling (56 million), with room to spare: about a second at most.
constexpr std::uint64_t kMaxScannedBlocks = 64'000'000;

// A progressive file keeps every coefficient of the picture until its last
// scan, two bytes a pixel and colour channel: a 4K picture in full colour
// resolution takes 48 MiB, with its colour halved each way 24 MiB. Larger
// ones are refused before decoding, so that no picture costs much more; a
// plain file needs only a few rows of blocks.
constexpr long kMaxDecoderBytes = 48L * 1024 * 1024;

// How much of the file libjpeg is handed at a time.
constexpr std::size_t kInputChunkBytes = std::size_t{16} * 1024;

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
  jpeg_source_mgr source{};
  PictureReader* file = nullptr;
  unsigned char chunk[kInputChunkBytes] = {};

  explicit Session(PictureReader& input) : file(&input) {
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
    // The file in chunks: libjpeg asks for the next one when it has used
    // the last, and passes over what it skips.
    source.init_source = [](j_decompress_ptr) {};
    source.term_source = [](j_decompress_ptr) {};
    source.resync_to_restart = jpeg_resync_to_restart;
    source.fill_input_buffer = [](j_decompress_ptr decompress) -> boolean {
      Session& self = *static_cast<Session*>(decompress->client_data);
      std::size_t got = 0;
      bool unreadable = false;
      try {
        got = self.file->read(self.chunk);
      } catch (const DecodeFailure& failure) {
        std::snprintf(self.message, sizeof self.message, "%s", failure.what());
        unreadable = true;
      }
      if (unreadable) std::longjmp(self.failed, 1);
      if (got == 0) {
        // As libjpeg's own sources do: a warning (which fails the picture),
        // then an end marker so that it stops asking.
        decompress->err->msg_code = JWRN_JPEG_EOF;
        (*decompress->err->emit_message)(reinterpret_cast<j_common_ptr>(decompress), -1);
        self.chunk[0] = 0xFF;
        self.chunk[1] = JPEG_EOI;
        got = 2;
      }
      self.source.next_input_byte = self.chunk;
      self.source.bytes_in_buffer = got;
      return TRUE;
    };
    source.skip_input_data = [](j_decompress_ptr decompress, long count) {
      Session& self = *static_cast<Session*>(decompress->client_data);
      if (count <= 0) return;
      const auto wanted = static_cast<std::size_t>(count);
      if (wanted <= self.source.bytes_in_buffer) {
        self.source.next_input_byte += wanted;
        self.source.bytes_in_buffer -= wanted;
        return;
      }
      self.file->skip(wanted - self.source.bytes_in_buffer);
      self.source.bytes_in_buffer = 0;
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

bool readHeader(Session& s) {
  if (setjmp(s.failed) != 0) return false;
  jpeg_create_decompress(&s.info);
  s.info.progress = &s.progress;
  s.info.src = &s.source;
  jpeg_read_header(&s.info, TRUE);
  return true;
}

// What the whole picture's coefficients take, which a progressive file
// keeps until its last scan: each component's blocks, in whole rows of
// its sampling unit, 64 coefficients of two bytes each.
std::uint64_t coefficientBytes(const jpeg_decompress_struct& info) {
  std::uint64_t bytes = 0;
  for (int i = 0; i < info.num_components; ++i) {
    const jpeg_component_info& c = info.comp_info[i];
    const auto blocks = [](std::uint64_t side, int sampling, int maxSampling) {
      return (side * static_cast<std::uint64_t>(sampling) + 8 * static_cast<std::uint64_t>(maxSampling) - 1) /
             (8 * static_cast<std::uint64_t>(maxSampling));
    };
    const std::uint64_t wide = blocks(info.image_width, c.h_samp_factor, info.max_h_samp_factor);
    std::uint64_t high = blocks(info.image_height, c.v_samp_factor, info.max_v_samp_factor);
    high = (high + static_cast<std::uint64_t>(c.v_samp_factor) - 1) /
           static_cast<std::uint64_t>(c.v_samp_factor) * static_cast<std::uint64_t>(c.v_samp_factor);
    bytes += wide * high * DCTSIZE2 * sizeof(JCOEF);
  }
  return bytes;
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

Image decodeJpeg(PictureReader& file, Size visible, int maxSide) {
  Session s(file);
  if (!readHeader(s)) s.fail();
  checkPictureSide(s.info.image_width, s.info.image_height, maxSide);
  if (jpeg_has_multiple_scans(&s.info) != FALSE && coefficientBytes(s.info) > kMaxDecoderBytes) {
    throw DecodeFailure("needs more than " + std::to_string(kMaxDecoderBytes / (1024L * 1024)) +
                        " MiB to decode");
  }
  const Size kept = keptPart(s.info.image_width, s.info.image_height, visible);
  if (kept.width == 0 || kept.height == 0) return Image();
  if (!start(s, static_cast<JDIMENSION>(kept.width))) s.fail();

  // Cropping from the left edge keeps the width asked for, so libjpeg
  // writes each row straight into the picture, every pixel of it.
  if (s.info.output_width != static_cast<JDIMENSION>(kept.width)) throw DecodeFailure("cannot be cropped");
  Image picture = Image::forOverwrite(kept.width, kept.height);
  std::vector<JSAMPROW> rows(static_cast<std::size_t>(kept.height));
  for (int y = 0; y < kept.height; ++y)
    rows[static_cast<std::size_t>(y)] = reinterpret_cast<JSAMPROW>(picture.row(y));
  if (!decodeRows(s, rows, s.info.output_width)) s.fail();
  return picture;
}

}  // namespace rvz
