#pragma once
// The window's place and size as the store keeps them between runs: the position in screen
// coordinates, the inner size in logical points (so that it survives a change of display scale).

#include <optional>
#include <string>
#include <string_view>

namespace vesper::shell {

struct WindowGeometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// "x y width height" in decimal.
std::string encode_geometry(const WindowGeometry& geometry);

// Absent for anything but four integers with a positive size.
std::optional<WindowGeometry> decode_geometry(std::string_view text);

// The geometry to store for a window at (x, y) whose inner size is measured in pixels, at the
// content scale the window is drawn with now (pixels per point).
WindowGeometry geometry_in_points(int x, int y, int pixel_width, int pixel_height, float scale);

}  // namespace vesper::shell
