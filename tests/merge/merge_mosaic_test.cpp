#include <gtest/gtest.h>

#include <vector>

#include "jobs/merge_mosaic.h"

namespace {

// A flat 4:2:0 picture with its own planes and strides wider than its width.
struct FlatPicture {
  FlatPicture(int width, int height, uint8_t y, uint8_t u, uint8_t v)
      : luma(static_cast<size_t>(width + 16) * height, y), cb(static_cast<size_t>(width / 2 + 8) * height / 2, u),
        cr(static_cast<size_t>(width / 2 + 8) * height / 2, v) {
    picture.planes[0] = luma.data();
    picture.planes[1] = cb.data();
    picture.planes[2] = cr.data();
    picture.strides[0] = width + 16;
    picture.strides[1] = picture.strides[2] = width / 2 + 8;
    picture.width = width;
    picture.height = height;
  }
  std::vector<uint8_t> luma, cb, cr;
  MergePicture picture;
};

struct Sample {
  int y, u, v;
  bool operator==(const Sample&) const = default;
};

// The mosaic's values at luma position (x, y).
Sample At(const CMergeMosaic& mosaic, int x, int y) {
  const uint8_t* data = mosaic.Data();
  const size_t luma = static_cast<size_t>(mosaic.Width()) * mosaic.Height();
  const size_t chroma = static_cast<size_t>(y / 2) * (mosaic.Width() / 2) + x / 2;
  return {data[static_cast<size_t>(y) * mosaic.Width() + x], data[luma + chroma], data[luma + luma / 4 + chroma]};
}

void PrintTo(const Sample& sample, std::ostream* out) {
  *out << "{" << sample.y << ", " << sample.u << ", " << sample.v << "}";
}

constexpr Sample BLACK{0, 128, 128};
constexpr Sample COLOUR{180, 60, 200};

}  // namespace

TEST(MergeMosaic, QuadrantsStartBlackAndTakeTheirSlotsPictures) {
  CMergeMosaic mosaic;
  ASSERT_TRUE(mosaic.SetQuadrantSize(175, 143)) << "odd sizes round up to even";
  ASSERT_EQ(mosaic.Width(), 352);
  ASSERT_EQ(mosaic.Height(), 288);
  for (int x : {0, 351})
    for (int y : {0, 287}) EXPECT_EQ(At(mosaic, x, y), BLACK);

  FlatPicture picture(176, 144, COLOUR.y, COLOUR.u, COLOUR.v);
  ASSERT_TRUE(mosaic.Place(3, picture.picture));
  const struct {
    int x, y;
    Sample expected;
  } cases[] = {
      {176, 144, COLOUR}, {351, 287, COLOUR}, {300, 200, COLOUR},  // slot 3: bottom right
      {175, 143, BLACK},  {0, 200, BLACK},    {300, 10, BLACK},    // the others stay black
  };
  for (const auto& c : cases) EXPECT_EQ(At(mosaic, c.x, c.y), c.expected) << c.x << "," << c.y;

  // A slot keeps its picture until the next one replaces it.
  FlatPicture other(176, 144, 40, 100, 110);
  ASSERT_TRUE(mosaic.Place(0, other.picture));
  EXPECT_EQ(At(mosaic, 300, 200), COLOUR);
  EXPECT_EQ(At(mosaic, 10, 10), (Sample{40, 100, 110}));
}

// Pictures of other sizes are scaled to fit their quadrant, proportions kept, centred.
TEST(MergeMosaic, OtherSizesAreScaledIntoTheirQuadrant) {
  const struct {
    int width, height;
    int barRows;     // black rows above and below the picture
    int barColumns;  // black columns left and right
  } cases[] = {
      {352, 288, 0, 0},   // twice the quadrant: fills it
      {88, 72, 0, 0},     // half: fills it
      {352, 144, 36, 0},  // twice as wide: 176 x 72, centred
      {64, 144, 0, 56},   // narrow: 64 x 144, centred
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    CMergeMosaic mosaic;
    ASSERT_TRUE(mosaic.SetQuadrantSize(176, 144));
    FlatPicture picture(c.width, c.height, COLOUR.y, COLOUR.u, COLOUR.v);
    ASSERT_TRUE(mosaic.Place(1, picture.picture));
    const int left = 176;  // slot 1: top right
    EXPECT_EQ(At(mosaic, left + 88, 72), COLOUR);
    EXPECT_EQ(At(mosaic, left + c.barColumns + 2, c.barRows + 2), COLOUR);
    EXPECT_EQ(At(mosaic, left + 173 - c.barColumns, 141 - c.barRows), COLOUR);
    if (c.barRows) {
      EXPECT_EQ(At(mosaic, left + 88, c.barRows - 2), BLACK);
      EXPECT_EQ(At(mosaic, left + 88, 143 - c.barRows + 2), BLACK);
    }
    if (c.barColumns) {
      EXPECT_EQ(At(mosaic, left + c.barColumns - 2, 72), BLACK);
      EXPECT_EQ(At(mosaic, left + 175 - c.barColumns + 2, 72), BLACK);
    }
    EXPECT_EQ(At(mosaic, 88, 72), BLACK) << "slot 0 untouched";
  }
}

TEST(MergeMosaic, RefusesWhatItCannotPlace) {
  CMergeMosaic mosaic;
  FlatPicture picture(64, 64, 1, 2, 3);
  EXPECT_FALSE(mosaic.Place(0, picture.picture)) << "no size yet";
  EXPECT_FALSE(mosaic.SetQuadrantSize(0, 64));
  EXPECT_FALSE(mosaic.SetQuadrantSize(1922, 1080));
  ASSERT_TRUE(mosaic.SetQuadrantSize(64, 64));
  EXPECT_FALSE(mosaic.Place(4, picture.picture));
  EXPECT_FALSE(mosaic.Place(-1, picture.picture));
  MergePicture empty;
  EXPECT_FALSE(mosaic.Place(0, empty));
  EXPECT_EQ(At(mosaic, 10, 10), BLACK);
}
