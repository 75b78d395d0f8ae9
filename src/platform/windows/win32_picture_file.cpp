#include "platform/windows/win32_picture_file.h"

#include <windows.h>

#include <algorithm>

#include "common/failures.h"
#include "pixels/picture_format.h"
#include "platform/windows/win32_handle.h"
#include "platform/windows/win32_unicode.h"

namespace rvz {
namespace {

// Call this straight after the failed call: another Win32 call may overwrite the last error.
[[noreturn]] void fail(const char* step) {
  throw DecodeFailure(std::string(step) + ": error " + std::to_string(GetLastError()));
}

class Win32PictureFile : public FileInput {
 public:
  Win32PictureFile(UniqueHandle file, std::uint64_t size) : FileInput(size), file_(std::move(file)) {}

 private:
  std::size_t readSome(std::span<unsigned char> out) override {
    DWORD n = 0;
    // ReadFile counts in a DWORD: uncapped, a 4 GiB span would be cast to 0 and its read would
    // look like the end of the file.
    const auto want = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1 << 30));
    if (ReadFile(file_.get(), out.data(), want, &n, nullptr) == FALSE) fail("cannot be read");
    return n;
  }

  void moveOn(std::uint64_t count) override {
    LARGE_INTEGER step{};
    step.QuadPart = static_cast<LONGLONG>(count);
    // Moving past the end succeeds; the next read then returns 0.
    if (SetFilePointerEx(file_.get(), step, nullptr, FILE_CURRENT) == FALSE) fail("cannot be read");
  }

  UniqueHandle file_;
};

}  // namespace

std::unique_ptr<PictureInput> openWin32PictureFile(const std::string& path) {
  // The entry itself, never what it leads to: a symbolic link, a junction
  // or any other reparse point is opened as itself and refused by what the
  // handle shows, so a link swapped in after the folder was listed is
  // refused as well. The folders on the way may be links.
  UniqueHandle file(
      CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) fail("cannot be opened");
  // A pipe or a device in place of the file could hang the screen.
  if (GetFileType(file.get()) != FILE_TYPE_DISK) throw DecodeFailure("not a regular file");
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (GetFileInformationByHandleEx(file.get(), FileAttributeTagInfo, &tag, sizeof tag) == FALSE)
    fail("attributes unknown");
  if ((tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) throw DecodeFailure(kLinkRefusal);
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file.get(), &size) == FALSE) fail("size unknown");
  if (size.QuadPart > kMaxPictureFileBytes) throw DecodeFailure("file too large");
  return std::make_unique<Win32PictureFile>(std::move(file), static_cast<std::uint64_t>(size.QuadPart));
}

}  // namespace rvz
