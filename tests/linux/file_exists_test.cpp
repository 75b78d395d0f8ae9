#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/posix/posix_file_system.h"
#include "platform/posix/unique_fd.h"
#include "temp_folder.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

// The name becomes part of the test's name, where GoogleTest accepts letters, digits and
// underscores but no blanks or dots.
struct EntryCase {
  const char* name;
  // Makes the entry to test in `folder` and returns its path.
  std::function<fs::path(test::TempFolder& folder)> make;
  bool exists;
};

// A socket stays bound while its descriptor lives; the test keeps it open.
UniqueFd boundSocket;

const EntryCase kCases[] = {
    {"RegularFile", [](test::TempFolder& f) { return f.write("a.jpg", "x"); }, true},
    {"EmptyRegularFile", [](test::TempFolder& f) { return f.write("empty.jpg", ""); }, true},
    {"NameWithoutExtension", [](test::TempFolder& f) { return f.write("picture", "x"); }, true},
    {"SymlinkToRegularFile",
     [](test::TempFolder& f) {
       // The target is hidden but the link's name is not, so the expected true shows that the dot
       // rule looks at the name asked about, not at the one it leads to.
       const fs::path target = f.write(".target.jpg", "x");
       fs::create_symlink(target, f.path() / "link.jpg");
       return f.path() / "link.jpg";
     },
     true},
    {"DanglingSymlink",
     [](test::TempFolder& f) {
       fs::create_symlink(f.path() / "gone.jpg", f.path() / "dangling.jpg");
       return f.path() / "dangling.jpg";
     },
     false},
    {"SymlinkToDirectory",
     [](test::TempFolder& f) {
       fs::create_symlink(f.makeFolder("sub"), f.path() / "sublink");
       return f.path() / "sublink";
     },
     false},
    {"HiddenFile", [](test::TempFolder& f) { return f.write(".hidden.jpg", "x"); }, false},
    {"FileInHiddenFolder", [](test::TempFolder& f) { return f.write(".cache/a.jpg", "x"); }, true},
    {"Directory", [](test::TempFolder& f) { return f.makeFolder("folder.jpg"); }, false},
    {"Fifo",
     [](test::TempFolder& f) {
       const fs::path path = f.path() / "fifo.jpg";
       EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
       return path;
     },
     false},
    {"Socket",
     [](test::TempFolder& f) {
       const fs::path path = f.path() / "socket.jpg";
       boundSocket = UniqueFd(::socket(AF_UNIX, SOCK_STREAM, 0));
       sockaddr_un address{};
       address.sun_family = AF_UNIX;
       // The struct starts zeroed and one byte less than its size is copied, so the path stays
       // terminated.
       std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
       EXPECT_EQ(::bind(boundSocket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
       return path;
     },
     false},
    {"CharacterDevice", [](test::TempFolder&) { return fs::path("/dev/null"); }, false},
    {"Missing", [](test::TempFolder& f) { return f.path() / "missing.jpg"; }, false},
    {"EmptyPath", [](test::TempFolder&) { return fs::path(); }, false},
};

class FileExists : public testing::TestWithParam<EntryCase> {};

TEST_P(FileExists, PassesOnlyForVisibleRegularFiles) {
  test::TempFolder folder;
  const fs::path path = GetParam().make(folder);
  // A new PosixFileSystem is made for the call, so nothing carries over from one row to the next.
  EXPECT_EQ(PosixFileSystem().fileExists(path.string()), GetParam().exists) << path;
  boundSocket.reset();
}

INSTANTIATE_TEST_SUITE_P(Entries, FileExists, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<EntryCase>& p) { return p.param.name; });

}  // namespace
}  // namespace rvz
