/*
 * Shows each window on the fake platform, finds its record by title and looks at the icons it was
 * created with. The display window must carry the two unpacked icon pictures, the smaller one
 * first, and the splash window none.
 */
#include <gtest/gtest.h>

#include <set>

#include "display/display_window.h"
#include "display/icon_art.h"
#include "fake_platform.h"
#include "startup/splash_window.h"

namespace rvz {
namespace {

TEST(WindowIcon, DisplayWindowHasTheProgramsIconAtSixteenAndThirtyTwoPixels) {
  fake::FakePlatform p;
  Settings settings{0, "http://127.0.0.1:9"};
  DisplayWindow display(p.platform, settings);
  display.show();

  const auto record = p.windows.find(kDisplayTitle);
  ASSERT_NE(record, nullptr);
  const auto& icons = record->spec.icons;
  ASSERT_EQ(icons.size(), 2u);
  EXPECT_EQ(icons[0], unpack(kIcon16Picture));
  EXPECT_EQ(icons[1], unpack(kIcon32Picture));
  // The pairs hold pointers, so the images are not copied into the list.
  for (const auto& [icon, side] : {std::pair{&icons[0], 16}, std::pair{&icons[1], 32}}) {
    EXPECT_EQ(icon->width(), side);
    EXPECT_EQ(icon->height(), side);
    // A drawing, not a plain square.
    std::set<Pixel> colours;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) colours.insert(icon->at(x, y));
    }
    // Comparing with the unpacked art alone would also accept blank art; a plain square has one
    // colour and fails here.
    EXPECT_GE(colours.size(), 4u) << side;
  }
}

TEST(WindowIcon, SplashWindowHasNone) {
  fake::FakePlatform p;
  const auto splash = showSplashWindow(p.platform.windows, p.platform.text);
  const auto record = p.windows.find(kSplashTitle);
  ASSERT_NE(record, nullptr);
  EXPECT_TRUE(record->spec.icons.empty());
}

}  // namespace
}  // namespace rvz
