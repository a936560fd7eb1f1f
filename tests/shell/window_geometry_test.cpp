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

}  // namespace
}  // namespace vesper::shell
