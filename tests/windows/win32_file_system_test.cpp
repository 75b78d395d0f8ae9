/*
 * Tests the Windows file system class against real entries in a temporary folder made anew for
 * each test that needs one. A table of entries checks which paths count as existing files, and
 * further tests check what a folder listing holds, its order and its failures. Paths are built as
 * wide strings and handed over in UTF-8, and names are expected back in UTF-8. The two questions
 * differ on purpose: a hidden file does not count as existing, yet it is listed.
 */
#include "platform/windows/win32_file_system.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

#include "common/failures.h"
#include "platform/windows/win32_unicode.h"
#include "temp_folder.h"

namespace rvz {
namespace {

namespace fs = std::filesystem;

// Goes through the wide string because path.string() on Windows converts to a narrow encoding that
// need not be UTF-8, which could spoil a name such as the accented one below.
std::string utf8Path(const fs::path& path) { return toUtf8(path.wstring()); }

// Makes `path` carry `attributes` beside the ordinary ones.
fs::path withAttributes(const fs::path& path, DWORD attributes) {
  const DWORD now = GetFileAttributesW(path.c_str());
  EXPECT_NE(now, INVALID_FILE_ATTRIBUTES);
  // FILE_ATTRIBUTE_NORMAL is valid only on its own, so it is removed before others are added. A
  // file with 0x80 (normal) made hidden (0x02) ends with 0x02, and one with 0x20 (archive) ends
  // with 0x22.
  EXPECT_NE(SetFileAttributesW(path.c_str(), (now & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) | attributes),
            FALSE);
  // Read back, so that a case cannot run unnoticed on a file that lacks its attribute.
  EXPECT_EQ(GetFileAttributesW(path.c_str()) & attributes, attributes);
  return path;
}

struct EntryCase {
  const char* name;
  // Makes the entry in `folder` and returns its path.
  std::function<fs::path(test::TempFolder& folder)> make;
  // The answer fileExists must give, not whether the entry is on the disk: hidden files and
  // folders are there, yet expect false.
  bool exists;
};

// Without this, GoogleTest would print the raw bytes of the struct when a case fails.
void PrintTo(const EntryCase& entryCase, std::ostream* out) { *out << entryCase.name; }

// Holds functions rather than paths, so each entry is made only when its test runs, in that test's
// folder. Hidden and system each suffice to refuse a file, while read-only and archive do not.
const EntryCase kEntryCases[] = {
    {"OrdinaryFile", [](test::TempFolder& f) { return f.write("a.jpg", "x"); }, true},
    {"EmptyFile", [](test::TempFolder& f) { return f.write("empty.jpg", ""); }, true},
    {"ReadOnlyFile",
     [](test::TempFolder& f) { return withAttributes(f.write("locked.jpg", "x"), FILE_ATTRIBUTE_READONLY); },
     true},
    {"ArchiveFile",
     [](test::TempFolder& f) { return withAttributes(f.write("archived.jpg", "x"), FILE_ATTRIBUTE_ARCHIVE); },
     true},
    {"HiddenFile",
     [](test::TempFolder& f) { return withAttributes(f.write("hidden.jpg", "x"), FILE_ATTRIBUTE_HIDDEN); },
     false},
    {"SystemFile",
     [](test::TempFolder& f) { return withAttributes(f.write("system.jpg", "x"), FILE_ATTRIBUTE_SYSTEM); },
     false},
    {"HiddenSystemFile",
     [](test::TempFolder& f) {
       return withAttributes(f.write("both.jpg", "x"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
     },
     false},
    {"FileInHiddenFolder",
     [](test::TempFolder& f) {
       // Only the folder is hidden. The file inside does not inherit the attribute, so it must
       // still count as existing.
       withAttributes(f.makeFolder("secret"), FILE_ATTRIBUTE_HIDDEN);
       return f.write("secret/a.jpg", "x");
     },
     true},
    {"Folder", [](test::TempFolder& f) { return f.makeFolder("folder.jpg"); }, false},
    {"Missing", [](test::TempFolder& f) { return f.path() / "gone.jpg"; }, false},
    {"NonAsciiName", [](test::TempFolder& f) { return f.write("\xC3\xA9t\xC3\xA9.jpg", "x"); }, true},
};

class Win32FileExists : public testing::TestWithParam<EntryCase> {};

TEST_P(Win32FileExists, PassesOnlyOrdinaryFiles) {
  test::TempFolder folder;
  const fs::path path = GetParam().make(folder);
  Win32FileSystem files;
  EXPECT_EQ(files.fileExists(utf8Path(path)), GetParam().exists) << utf8Path(path);
}

// The case names become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Entries, Win32FileExists, testing::ValuesIn(kEntryCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(Win32FileSystem, EmptyPathDoesNotExist) {
  Win32FileSystem files;
  EXPECT_FALSE(files.fileExists(""));
}

TEST(Win32FileSystem, SeparatorIsTheBackslash) { EXPECT_EQ(Win32FileSystem().pathSeparator(), '\\'); }

TEST(Win32FileSystem, ListingHoldsEveryFileButNoFolderAndNamesAreUtf8) {
  test::TempFolder folder;
  folder.write("images/b.jpg", "x");
  folder.write("images/a.png", "x");
  withAttributes(folder.write("images/hidden.jpg", "x"), FILE_ATTRIBUTE_HIDDEN);
  folder.write("images/\xC3\xA9t\xC3\xA9.gif", "x");
  // The folder must be left out, and the file inside it must not appear either, as the listing
  // does not descend.
  folder.makeFolder("images/sub");
  folder.write("images/sub/deeper.jpg", "x");

  Win32FileSystem files;
  // The playlist asks with a final separator.
  std::vector<std::string> names = files.listFolderFiles(utf8Path(folder.path() / "images") + "\\");
  // Sorted because order is not the point here. Strings compare by unsigned bytes, so the name
  // starting with 0xC3 comes after the ASCII ones.
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected{"a.png", "b.jpg", "hidden.jpg", "\xC3\xA9t\xC3\xA9.gif"};
  EXPECT_EQ(names, expected);
}

TEST(Win32FileSystem, ListingKeepsTheOrderTheSystemGives) {
  test::TempFolder folder;
  // Written out of alphabetical order. The expected order is not fixed here but read from the
  // system below, since it depends on the file system.
  for (const char* name : {"c.jpg", "a.jpg", "b.jpg"}) folder.write(std::string("images/") + name, "x");

  std::vector<std::string> system;
  WIN32_FIND_DATAW entry{};
  const std::wstring pattern = (folder.path() / "images" / "*").wstring();
  HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  // FindFirstFileW has already filled in the first entry, so it is used before the next one is
  // fetched.
  do {
    // The pattern also matches "." and "..", which are dropped here as directories.
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) system.push_back(toUtf8(entry.cFileName));
  } while (FindNextFileW(search, &entry) != FALSE);
  FindClose(search);

  Win32FileSystem files;
  // Compared unsorted, and asked without a final separator, so both forms of the folder path are
  // covered.
  EXPECT_EQ(files.listFolderFiles(utf8Path(folder.path() / "images")), system);
}

TEST(Win32FileSystem, EmptyFolderListsNothing) {
  test::TempFolder folder;
  folder.makeFolder("images");
  Win32FileSystem files;
  // An empty folder gives an empty list, not a failure, and its "." and ".." entries must not
  // show.
  EXPECT_TRUE(files.listFolderFiles(utf8Path(folder.path() / "images") + "\\").empty());
}

TEST(Win32FileSystem, MissingFolderOrAFileInsteadIsAFolderFailure) {
  test::TempFolder folder;
  folder.write("images", "not a folder");
  Win32FileSystem files;
  // Neither path may pass for an empty folder: the first names nothing, the second a plain file,
  // and both must throw.
  EXPECT_THROW(files.listFolderFiles(utf8Path(folder.path() / "missing") + "\\"), FolderFailure);
  EXPECT_THROW(files.listFolderFiles(utf8Path(folder.path() / "images") + "\\"), FolderFailure);
}

}  // namespace
}  // namespace rvz
