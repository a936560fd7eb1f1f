#include "src/shell/icon.hpp"

#include <gtest/gtest.h>

#include <array>

namespace vesper::shell {
namespace {

TEST(Icon, BuiltInPictureIsA285By285RgbaPng) {
  const auto png = built_in_icon_png();
  ASSERT_GT(png.size(), 33u);
  const std::array<std::uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(std::equal(signature.begin(), signature.end(), png.begin()));
  // The header chunk: bit depth 8, colour type 6 (red, green, blue and alpha).
  EXPECT_EQ(png[24], 8);
  EXPECT_EQ(png[25], 6);

  const auto icon = decode_icon(png);
  ASSERT_TRUE(icon) << icon.error();
  EXPECT_EQ(icon->width, 285);
  EXPECT_EQ(icon->height, 285);
  EXPECT_EQ(icon->rgba.size(), 285u * 285u * 4u);
  // The corners are transparent and the middle is not: the picture has a shape of its own.
  EXPECT_EQ(icon->rgba[3], 0);
  EXPECT_EQ(icon->rgba[(142 * 285 + 142) * 4 + 3], 255);
}

TEST(Icon, DamagedPngIsAnError) {
  auto png = std::vector<std::uint8_t>(built_in_icon_png().begin(), built_in_icon_png().end());
  png.resize(100);
  EXPECT_FALSE(decode_icon(png));
  EXPECT_FALSE(decode_icon({}));
}

}  // namespace
}  // namespace vesper::shell
