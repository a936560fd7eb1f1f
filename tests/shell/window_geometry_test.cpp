#include "src/shell/window_geometry.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vesper::shell {
namespace {

TEST(WindowGeometry, RoundTripsIncludingNegativePositions) {
  for (const WindowGeometry geometry :
       {WindowGeometry{10, 20, 720, 500}, WindowGeometry{-1920, -5, 500, 300}}) {
    const auto decoded = decode_geometry(encode_geometry(geometry));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->x, geometry.x);
    EXPECT_EQ(decoded->y, geometry.y);
    EXPECT_EQ(decoded->width, geometry.width);
    EXPECT_EQ(decoded->height, geometry.height);
  }
}

TEST(WindowGeometry, RejectsAnythingButFourNumbersWithAPositiveSize) {
  for (const char* text : {"", "1 2 3", "1 2 3 4 5", "1  2 3 4", "1 2 3 4 ", "a b c d", "1 2 0 500",
                           "1 2 720 -500", "1 2 720 99999999999"}) {
    EXPECT_FALSE(decode_geometry(text)) << '"' << text << '"';
  }
}

// The window opens at the stored points times the scale; what it saves must read back the same
// points at whatever scale it is drawn with when it saves, also after the scale has changed.
TEST(WindowGeometry, SavesTheSizeInPointsAtTheScaleInUse) {
  struct Case {
    int pixel_width, pixel_height;
    float scale;
    int width, height;
  };
  const Case cases[] = {
      {720, 500, 1.0f, 720, 500},
      {1440, 1000, 2.0f, 720, 500},  // moved to a display of twice the density
      {1080, 750, 1.5f, 720, 500},
      {1081, 751, 1.5f, 721, 501},  // rounded to the nearest point
      {500, 300, 1.25f, 400, 240},
  };
  for (const auto& c : cases) {
    const auto geometry = geometry_in_points(-30, 40, c.pixel_width, c.pixel_height, c.scale);
    EXPECT_EQ(geometry.x, -30);  // positions are screen coordinates, never scaled
    EXPECT_EQ(geometry.y, 40);
    EXPECT_EQ(geometry.width, c.width) << c.pixel_width << " px at " << c.scale;
    EXPECT_EQ(geometry.height, c.height) << c.pixel_height << " px at " << c.scale;
  }
}

}  // namespace
}  // namespace vesper::shell
