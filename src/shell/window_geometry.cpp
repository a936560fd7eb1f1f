/*
 * Converts the window's geometry to and from one line of stored text, and measured pixels to the
 * points kept there.
 */
#include "src/shell/window_geometry.hpp"

#include <array>
#include <charconv>
#include <cmath>

namespace vesper::shell {

std::string encode_geometry(const WindowGeometry& geometry) {
  return std::to_string(geometry.x) + ' ' + std::to_string(geometry.y) + ' ' +
         std::to_string(geometry.width) + ' ' + std::to_string(geometry.height);
}

std::optional<WindowGeometry> decode_geometry(std::string_view text) {
  std::array<int, 4> numbers{};
  const char* cursor = text.data();
  const char* const end = text.data() + text.size();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    if (i != 0) {
      if (cursor == end || *cursor != ' ') return std::nullopt;
      ++cursor;
    }
    // Accepts a minus sign but no leading space or plus, and fails on overflow, so a doubled space
    // ends here.
    const auto [stop, error] = std::from_chars(cursor, end, numbers[i]);
    if (error != std::errc()) return std::nullopt;
    cursor = stop;
  }
  // Rejects trailing text, such as the "x" in "10 -20 800 600x".
  if (cursor != end) return std::nullopt;
  const WindowGeometry geometry{numbers[0], numbers[1], numbers[2], numbers[3]};
  if (geometry.width <= 0 || geometry.height <= 0) return std::nullopt;
  return geometry;
}

// Only the size is divided, so 1200 pixels at scale 1.5 become 800 points; scale must be above
// zero.
WindowGeometry geometry_in_points(int x, int y, int pixel_width, int pixel_height, float scale) {
  return WindowGeometry{x, y, static_cast<int>(std::lround(pixel_width / scale)),
                        static_cast<int>(std::lround(pixel_height / scale))};
}

}  // namespace vesper::shell
