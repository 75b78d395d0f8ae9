// Picture files as the Linux backend opens them, and the hostile-file
// table with each file decoded the way the program does it, in a process
// of its own.

#include "platform/posix/posix_picture_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "common/failures.h"
#include "hostile_pictures.h"
#include "pixels/picture_format.h"
#include "platform/posix/unique_fd.h"
#include "temp_folder.h"

namespace rvz {
namespace {

using test::Outcome;

TEST(PosixPictureFile, RefusesAFifoWithoutWaitingForAWriter) {
  test::TempFolder folder;
  const std::string fifo = (folder.path() / "fifo.jpg").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    openPosixPictureFile(fifo);
    ADD_FAILURE() << "opened";
  } catch (const DecodeFailure& failure) {
    EXPECT_NE(std::string(failure.what()).find("not a regular file"), std::string::npos) << failure.what();
  }
}

TEST(PosixPictureFile, ReadsAndSkipsToTheEndOnly) {
  test::TempFolder folder;
  const std::string path = (folder.path() / "ten").string();
  test::writeBytes(path, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
  const std::unique_ptr<PictureInput> file = openPosixPictureFile(path);
  EXPECT_EQ(file->size(), 10u);
  unsigned char two[2] = {};
  EXPECT_EQ(file->read(two), 2u);
  EXPECT_EQ(two[1], 1);
  EXPECT_EQ(file->skip(5), 5u);
  EXPECT_EQ(file->read(two), 2u);
  EXPECT_EQ(two[0], 7);
  EXPECT_EQ(file->skip(100), 1u);
  EXPECT_EQ(file->read(two), 0u);
}

// An entry of the pictures folder is opened as itself: a link is refused
// whatever it leads to, while the folder may be a link (the package makes
// `images` one).
struct LinkCase {
  const char* name;
  std::string target;  // what images/entry.png links to; empty: a file of its own
  bool opened;
};

class PictureFolderEntry : public testing::TestWithParam<LinkCase> {};

TEST_P(PictureFolderEntry, IsOpenedOnlyWhenItIsAFileOfTheFolderItself) {
  test::TempFolder folder;
  folder.write("private/secret.png", "abc");
  folder.write("pictures/other.png", "def");
  std::filesystem::create_directory_symlink("pictures", folder.path() / "images");
  const std::filesystem::path entry = folder.path() / "pictures/entry.png";
  if (GetParam().target.empty()) {
    folder.write("pictures/entry.png", "gh");
  } else {
    std::filesystem::create_symlink(GetParam().target, entry);
  }
  try {
    const std::unique_ptr<PictureInput> file =
        openPosixPictureFile((folder.path() / "images/entry.png").string());
    EXPECT_TRUE(GetParam().opened) << "opened";
    EXPECT_EQ(file->size(), 2u);
  } catch (const DecodeFailure& failure) {
    EXPECT_FALSE(GetParam().opened) << failure.what();
    EXPECT_STREQ(failure.what(), kLinkRefusal);
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, PictureFolderEntry,
                         testing::Values(LinkCase{"AFileOfItsOwnInAFolderThatIsALink", "", true},
                                         LinkCase{"ALinkOutOfTheFolder", "../private/secret.png", false},
                                         LinkCase{"ALinkByItsFullPath", "/etc/passwd", false},
                                         // Of no use that a copy would not serve, and one rule
                                         // for every link is one the Windows build keeps too.
                                         LinkCase{"ALinkToAnotherFileOfTheFolder", "other.png", false},
                                         LinkCase{"ALinkLeadingNowhere", "gone.png", false}),
                         [](const testing::TestParamInfo<LinkCase>& param) {
                           return std::string(param.param.name);
                         });

// ---- Hostile and broken files ------------------------------------------
// Each is decoded in a child process of its own, under a memory limit and
// a deadline, with its standard error caught: a file that crashed, froze or
// flooded a screen must come back as a picture or a refusal, quickly,
// within a small amount of memory and silently.

struct ChildResult {
  Outcome outcome = Outcome::Crashed;
  std::string message;
  long peakGrowthKib = 0;
  std::string stderrText;
  double seconds = 0;
};

// A figure of this process's memory from /proc, in KiB: "VmHWM" its peak
// resident size, "VmSize" its address space.
long memoryKib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// A cross build's tests run under qemu-user, which runs the decoders about
// five times slower than the machine does natively.
#if defined(RUVUZAVIZER_TESTS_EMULATED)
constexpr double kEmulatorSlowdown = 10;
#else
constexpr double kEmulatorSlowdown = 1;
#endif

[[noreturn]] void runChild(const std::string& path, Size visible, int report, int errors) {
  ::dup2(errors, STDERR_FILENO);
  // 512 MB beyond what the test process had mapped already; AddressSanitizer
  // reserves far more address space than any such limit up front.
  if (!kAddressSanitizer) {
    const auto limit = static_cast<rlim_t>(memoryKib("VmSize")) * 1024 + 512UL * 1024 * 1024;
    const rlimit memory{limit, limit};
    ::setrlimit(RLIMIT_AS, &memory);
  }
  const long before = memoryKib("VmHWM");
  Outcome outcome = Outcome::Shown;
  std::string message;
  try {
    test::homePictureLoader().loadPicture(path, visible);
  } catch (const DecodeFailure& failure) {
    outcome = Outcome::Undecodable;
    message = failure.what();
  } catch (const std::exception& failure) {
    outcome = Outcome::OtherFailure;
    message = failure.what();
  }
  const std::string text = std::to_string(static_cast<int>(outcome)) + " " +
                           std::to_string(memoryKib("VmHWM") - before) + " " + message;
  [[maybe_unused]] const ssize_t written = ::write(report, text.data(), text.size());
  ::_exit(0);
}

ChildResult decodeInChild(const std::string& path, Size visible, std::chrono::seconds deadline) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  const UniqueFd reportRead(report[0]);
  UniqueFd reportWrite(report[1]);
  std::FILE* errorsFile = std::tmpfile();
  const std::unique_ptr<std::FILE, decltype(&std::fclose)> errors(errorsFile, &std::fclose);
  const auto started = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork");
  if (child == 0) runChild(path, visible, reportWrite.get(), ::fileno(errors.get()));
  reportWrite.reset();

  ChildResult result;
  const UniqueFd pidFd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
  pollfd ended{pidFd.get(), POLLIN, 0};
  const bool done = ::poll(&ended, 1, static_cast<int>(std::chrono::milliseconds(deadline).count())) == 1;
  if (!done) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  std::string text(4096, '\0');
  const ssize_t got = ::read(reportRead.get(), text.data(), text.size());
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  std::rewind(errors.get());
  for (int c = std::fgetc(errors.get()); c != EOF; c = std::fgetc(errors.get()))
    result.stderrText += static_cast<char>(c);

  if (!done) {
    result.outcome = Outcome::TimedOut;
  } else if (!WIFEXITED(status) || text.empty()) {
    result.outcome = Outcome::Crashed;
    result.message = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "no report";
  } else {
    std::size_t used = 0;
    result.outcome = static_cast<Outcome>(std::stoi(text, &used));
    const std::string rest = text.substr(used + 1);
    result.peakGrowthKib = std::stol(rest, &used);
    result.message = rest.substr(std::min(used + 1, rest.size()));
  }
  return result;
}

class HostileFile : public testing::TestWithParam<test::HostileCase> {};

TEST_P(HostileFile, IsShownOrRefusedQuicklyInLittleMemoryAndSilently) {
  test::TempFolder folder;
  const std::string path = GetParam().file(folder);
  const ChildResult result = decodeInChild(path, {960, 540}, std::chrono::seconds(20));
  ASSERT_EQ(static_cast<int>(result.outcome), static_cast<int>(GetParam().expected)) << result.message;
  EXPECT_NE(result.message.find(GetParam().reasonPart), std::string::npos) << result.message;
  // The sanitizers check every byte the walk through a large file touches,
  // which makes it ten times slower.
  EXPECT_LT(result.seconds, test::kMaxDecodeSeconds * (kAddressSanitizer ? 10 : 1) * kEmulatorSlowdown);
  EXPECT_LT(result.peakGrowthKib, test::kMaxDecodeGrowthKib);
  EXPECT_EQ(result.stderrText, "");
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFile, testing::ValuesIn(test::kHostilePictures),
                         test::hostileCaseName);

}  // namespace
}  // namespace rvz
