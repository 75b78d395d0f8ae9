#include "common/picture_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace rvz {
namespace {

TEST(PictureFolder, IsTheImagesFolderBesideTheProgram) {
  EXPECT_EQ(pictureFolderOf("C:\\Ads", '\\'), "C:\\Ads\\images\\");
  EXPECT_EQ(pictureFolderOf("/opt/ads", '/'), "/opt/ads/images/");
}

TEST(PictureName, IsAllThatFollowsThePictureFolder) {
  struct Case {
    std::string path;
    std::string name;
  };
  const std::string folder = "C:\\Ads\\images\\";
  const Case cases[] = {
      {"C:\\Ads\\images\\a.png", "a.png"},
      // A Unix file system lets a name hold a backslash; Windows lists it so.
      {"C:\\Ads\\images\\spring\\sale.png", "spring\\sale.png"},
      {"C:\\Ads\\images\\\\x.png", "\\x.png"},
      // Outside the folder: the last part.
      {"D:\\elsewhere\\b.png", "b.png"},
  };
  for (const Case& c : cases) EXPECT_EQ(pictureNameOf(c.path, folder, '\\'), c.name) << c.path;
}

}  // namespace
}  // namespace rvz
