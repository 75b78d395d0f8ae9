// Picture files as the Windows backend opens them, and the hostile-file
// table under Wine. ctest runs every case in a process of its own, so the
// process's peak memory is the case's.

#include "platform/windows/win32_picture_file.h"

#include <gtest/gtest.h>
#include <windows.h>
// clang-format off
#include <psapi.h>  // after windows.h, which it needs
// clang-format on

#include <chrono>
#include <filesystem>
#include <string>

#include "common/failures.h"
#include "hostile_pictures.h"
#include "pixels/picture_format.h"
#include "temp_folder.h"

namespace rvz {
namespace {

using test::Outcome;

// Gives the reason for a refusal, or an empty string if the picture loads. Exceptions other than
// DecodeFailure pass through and fail the test.
std::string failureOf(const std::string& path) {
  try {
    test::homePictureLoader().loadPicture(path, {960, 540});
  } catch (const DecodeFailure& failure) {
    return failure.what();
  }
  return "";
}

TEST(Win32PictureFile, RefusesAPipeWithoutWaitingForData) {
  const std::wstring pipeName = L"\\\\.\\pipe\\win32-picture-file-test";
  // The pipe exists but nothing is ever written to it, so a loader that tried to read would hang
  // here instead of failing.
  const HANDLE pipe =
      CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  EXPECT_NE(failureOf("\\\\.\\pipe\\win32-picture-file-test").find("not a regular file"), std::string::npos);
  CloseHandle(pipe);
}

TEST(Win32PictureFile, ANameBeyondAsciiIsFound) {
  test::TempFolder folder;
  const Image picture = test::patternPicture(4, 3);
  const test::Bytes png = test::encodePng(picture);
  // The name mixes accented Latin letters with a Japanese one. u8string gives the path back as
  // UTF-8, the form in which loadPicture is handed it.
  const std::u8string path =
      folder.write("Plakat-\xC3\xA4\xC3\xB6\xC3\xBC-\xE3\x83\x94.png", std::string(png.begin(), png.end()))
          .u8string();
  EXPECT_EQ(test::homePictureLoader().loadPicture(std::string(path.begin(), path.end()), {100, 100}),
            picture);
}

// An entry that is a symbolic link is refused, whatever it leads to. Wine
// makes no reparse point of a file (CreateSymbolicLinkW reports success and
// makes nothing, FSCTL_SET_REPARSE_POINT is not supported) and shows a Unix
// link to a file as the file itself, so there this can only say so.
TEST(Win32PictureFile, RefusesAnEntryThatIsALink) {
  test::TempFolder folder;
  const Image picture = test::patternPicture(4, 3);
  const test::Bytes png = test::encodePng(picture);
  const std::filesystem::path outside =
      folder.write("outside/secret.png", std::string(png.begin(), png.end()));
  const std::filesystem::path link = folder.makeFolder("images") / "02-link.png";
  const BOOL made = CreateSymbolicLinkW(link.wstring().c_str(), outside.wstring().c_str(),
                                        SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes =
      made != FALSE ? GetFileAttributesW(link.wstring().c_str()) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
    GTEST_SKIP() << "no symbolic link to a file can be made here";
  EXPECT_EQ(test::homePictureLoader().loadPicture(outside.string(), {100, 100}), picture);
  EXPECT_NE(failureOf(link.string()).find(kLinkRefusal), std::string::npos) << failureOf(link.string());
}

// The highest working set since the process began. It never falls, so the difference of two
// readings shows only growth beyond the earlier peak.
std::size_t peakBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
  return counters.PeakWorkingSetSize;
}

class HostileFile : public testing::TestWithParam<test::HostileCase> {};

TEST_P(HostileFile, IsShownOrRefusedQuicklyInLittleMemory) {
  test::TempFolder folder;
  const std::string path = GetParam().file(folder);
  // Read after the file has been made, so that the cost of making it is not counted.
  const std::size_t before = peakBytes();
  const auto start = std::chrono::steady_clock::now();
  Outcome outcome = Outcome::Shown;
  std::string message;
  try {
    test::homePictureLoader().loadPicture(path, {960, 540});
  } catch (const DecodeFailure& failure) {
    outcome = Outcome::Undecodable;
    message = failure.what();
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Compared as integers so that a mismatch prints as numbers, with the loader's message beside
  // it.
  ASSERT_EQ(static_cast<int>(outcome), static_cast<int>(GetParam().expected)) << message;
  EXPECT_NE(message.find(GetParam().reasonPart), std::string::npos) << message;
  EXPECT_LT(seconds, test::kMaxDecodeSeconds);
  // Converted from bytes to KiB, the unit of the limit.
  EXPECT_LT(static_cast<long>((peakBytes() - before) / 1024), test::kMaxDecodeGrowthKib);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFile, testing::ValuesIn(test::kHostilePictures),
                         test::hostileCaseName);

}  // namespace
}  // namespace rvz
