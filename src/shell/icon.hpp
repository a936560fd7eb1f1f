#pragma once
// The application icon: a PNG built into the program (drawn by tools/icon-gen), decoded at start
// into the raw pixels the window system takes.

#include <cstdint>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace vesper::shell {

struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;  // width * height pixels, four bytes each, rows top to bottom
};

// The PNG file's bytes as the build embedded them.
std::span<const std::uint8_t> built_in_icon_png();

tl::expected<IconImage, std::string> decode_icon(std::span<const std::uint8_t> png);

}  // namespace vesper::shell
