#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/failures.h"
#include "platform/posix/posix_file_system.h"
#include "temp_folder.h"

namespace rvz {
namespace {

using Names = std::vector<std::string>;

TEST(ListFolderFiles, EveryEntryThatIsNotAFolderSortedIgnoringCase) {
  test::TempFolder folder;
  // Writing "old/x.png" also makes the folder "old". Neither name is expected back: folders are
  // left out and their contents are not searched.
  for (const char* name : {"b.png", "a.png", "A.png", "C", "_z", "10.jpg", "9.jpg", ".hidden", "old/x.png"}) {
    folder.write(name, "x");
  }
  // Upper-case folding puts "_" after the letters; equal folds go by bytes.
  EXPECT_EQ(PosixFileSystem().listFolderFiles(folder.path().string()),
            (Names{".hidden", "10.jpg", "9.jpg", "A.png", "a.png", "b.png", "C", "_z"}));
}

TEST(ListFolderFiles, LinksAreFollowedAndLinksToFoldersLeftOut) {
  namespace fs = std::filesystem;
  test::TempFolder folder;
  const fs::path images = folder.makeFolder("images");
  folder.write("images/real.png", "x");
  folder.makeFolder("elsewhere");
  fs::create_symlink(images / "real.png", images / "to-file.png");
  fs::create_symlink(folder.path() / "elsewhere", images / "to-folder");
  // A link whose target is missing is not known to lead to a folder, so it stays in the list,
  // although fileExists says false for such a link.
  fs::create_symlink(folder.path() / "nothing-here", images / "dangling.png");

  EXPECT_EQ(PosixFileSystem().listFolderFiles(images.string()),
            (Names{"dangling.png", "real.png", "to-file.png"}));
}

TEST(ListFolderFiles, EmptyFolderHasNoNames) {
  test::TempFolder folder;
  EXPECT_EQ(PosixFileSystem().listFolderFiles(folder.path().string()), Names{});
}

TEST(ListFolderFiles, FolderThatCannotBeOpenedFails) {
  test::TempFolder folder;
  folder.write("plain-file", "x");
  EXPECT_THROW(PosixFileSystem().listFolderFiles((folder.path() / "missing").string()), FolderFailure);
  EXPECT_THROW(PosixFileSystem().listFolderFiles((folder.path() / "plain-file").string()), FolderFailure);
}

TEST(ListFolderFiles, UnreadableFolderFails) {
  // Root passes the permission check, so the listing would succeed and the expected failure would
  // not come.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root from reading a folder";
  test::TempFolder folder;
  const std::filesystem::path locked = folder.makeFolder("locked");
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  EXPECT_THROW(PosixFileSystem().listFolderFiles(locked.string()), FolderFailure);
  // Gives the owner access again, so that the folder can be opened and removed afterwards.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

}  // namespace
}  // namespace rvz
