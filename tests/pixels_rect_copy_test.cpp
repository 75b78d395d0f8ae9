/*
 * Checks the arithmetic for copying a rectangle between images. `clipCopy` cuts a requested copy
 * to what both images hold, `copyRect` carries one out and reports the rows it wrote, `covers`
 * compares two copies, and `shownParts` splits rows between a back image and a copy kept from the
 * source. Expected rectangles are written as numbers, so each case can be followed by hand.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pixels/rect_copy.h"

namespace rvz {
namespace {

struct ClipCase {
  std::string name;
  // Place on the target, which may be negative, and the size asked for.
  int x, y, w, h;
  Size source;
  // In the order source x and y, target x and y, width, height; empty when no pixel is left to
  // copy.
  std::optional<ClippedCopy> expected;
};

class ClipCopy : public testing::TestWithParam<ClipCase> {};

// On a 10 x 8 target.
TEST_P(ClipCopy, CutsTheCopyAtBothImagesEdges) {
  const ClipCase& c = GetParam();
  // A copy placed at y = -5 with height 8 loses its first five rows: it starts at source row 5,
  // lands on target row 0 and keeps 3 rows.
  EXPECT_EQ(clipCopy({10, 8}, c.x, c.y, c.w, c.h, c.source), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipCopy,
    testing::Values(ClipCase{"Inside", 2, 3, 4, 2, {5, 5}, ClippedCopy{0, 0, 2, 3, 4, 2}},
                    ClipCase{"AboveTheTopAsInASlide", 0, -5, 10, 8, {10, 8}, ClippedCopy{0, 5, 0, 0, 10, 3}},
                    ClipCase{"LeftOfTheLeftEdge", -3, 0, 6, 2, {6, 2}, ClippedCopy{3, 0, 0, 0, 3, 2}},
                    ClipCase{"PastTheRightAndBottom", 8, 6, 5, 5, {5, 5}, ClippedCopy{0, 0, 8, 6, 2, 2}},
                    ClipCase{"LargerThanTheSource", 0, 0, 10, 8, {4, 3}, ClippedCopy{0, 0, 0, 0, 4, 3}},
                    ClipCase{"WhollyAbove", 0, -8, 10, 8, {10, 8}, std::nullopt},
                    ClipCase{"WhollyRight", 10, 0, 3, 3, {3, 3}, std::nullopt},
                    ClipCase{"EmptySource", 0, 0, 10, 8, {0, 0}, std::nullopt}),
    [](const testing::TestParamInfo<ClipCase>& p) { return p.param.name; });

TEST(CopyRect, WritesTheClippedRectangleAndReportsItsRows) {
  Image target(4, 4, kWhite);
  const Image source(3, 3, kBlack);
  // At (2, -1) a 3 x 3 copy loses its top row and its right column, so it writes columns 2 and 3
  // of rows 0 and 1. The end of the reported span is exclusive, hence {0, 2}.
  const RowSpan rows = copyRect(target.row(0), target.size(), 2, -1, 3, 3, source);
  EXPECT_EQ(rows, (RowSpan{0, 2}));
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(target.at(x, y), x >= 2 && y < 2 ? kBlack : kWhite) << x << ", " << y;
  }
  // x = 4 is just past the last column, so nothing is written and the span is empty.
  EXPECT_TRUE(copyRect(target.row(0), target.size(), 4, 0, 3, 3, source).empty());
}

TEST(Covers, OnlyWhenEveryPixelIsWrittenAgain) {
  const ClippedCopy frame{0, 5, 0, 0, 10, 3};
  EXPECT_TRUE(covers(ClippedCopy{0, 4, 0, 0, 10, 4}, frame)) << "the next frame of a slide";
  EXPECT_TRUE(covers(frame, frame));
  // Ten columns but only rows 0 and 1: row 2 of `frame` would keep its old pixels. The next one
  // leaves column 0.
  EXPECT_FALSE(covers(ClippedCopy{0, 6, 0, 0, 10, 2}, frame));
  EXPECT_FALSE(covers(ClippedCopy{0, 0, 1, 0, 9, 8}, frame));
}

struct PartsCase {
  std::string name;
  RowSpan rows;
  std::optional<ClippedCopy> kept;
  // The comparison includes the order: above the kept part, below it, left, right.
  std::vector<Rect> fromBack;
  std::optional<ClippedCopy> fromCopy;
};

class ShownPartsOf : public testing::TestWithParam<PartsCase> {};

// Rows of a back image 10 pixels wide.
TEST_P(ShownPartsOf, TakeEachPixelOnceFromWhereItIs) {
  const PartsCase& c = GetParam();
  // With rows 0 to 7 and a kept part of 4 x 3 at (3, 2), the back gives 20 + 30 + 9 + 9 pixels and
  // the copy 12, together all 80. When the rows start inside the kept part, its source moves as
  // well: starting at row 5 instead of 2 turns source row 10 into 13.
  const ShownParts parts = shownParts(c.rows, 10, c.kept);
  EXPECT_EQ(parts.fromBack, c.fromBack);
  EXPECT_EQ(parts.fromCopy, c.fromCopy);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShownPartsOf,
    testing::Values(
        PartsCase{"NothingKept", {2, 5}, std::nullopt, {{0, 2, 10, 3}}, std::nullopt},
        PartsCase{"NoRows", {3, 3}, ClippedCopy{0, 0, 0, 0, 10, 8}, {}, std::nullopt},
        PartsCase{"SlideFrame", {0, 6}, ClippedCopy{0, 2, 0, 0, 10, 6}, {}, ClippedCopy{0, 2, 0, 0, 10, 6}},
        PartsCase{"KeptInTheMiddle",
                  {0, 8},
                  ClippedCopy{1, 5, 3, 2, 4, 3},
                  {{0, 0, 10, 2}, {0, 5, 10, 3}, {0, 2, 3, 3}, {7, 2, 3, 3}},
                  ClippedCopy{1, 5, 3, 2, 4, 3}},
        PartsCase{"RowsEndInsideTheKept",
                  {0, 6},
                  ClippedCopy{0, 0, 0, 4, 10, 4},
                  {{0, 0, 10, 4}},
                  ClippedCopy{0, 0, 0, 4, 10, 2}},
        PartsCase{"RowsStartInsideTheKept",
                  {5, 8},
                  ClippedCopy{0, 10, 0, 2, 10, 6},
                  {},
                  ClippedCopy{0, 13, 0, 5, 10, 3}},
        PartsCase{
            "RowsApartFromTheKept", {0, 3}, ClippedCopy{0, 0, 0, 4, 10, 4}, {{0, 0, 10, 3}}, std::nullopt}),
    [](const testing::TestParamInfo<PartsCase>& p) { return p.param.name; });

}  // namespace
}  // namespace rvz
