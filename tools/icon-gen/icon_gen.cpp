// Draws Vesper's application icon, an evening sky with a crescent moon and the evening star, and
// writes it as a 285 x 285 RGBA PNG. The program embeds the PNG this tool wrote; run it again only
// to change the picture:
//
//   vesper-icon-gen src/shell/assets/icon.png

#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int size = 285;
constexpr int samples_per_axis = 4;  // 16 samples a pixel smooth every edge

struct Colour {
  double r, g, b, a;
};

Colour mix(const Colour& from, const Colour& to, double t) {
  return {from.r + (to.r - from.r) * t, from.g + (to.g - from.g) * t, from.b + (to.b - from.b) * t,
          from.a + (to.a - from.a) * t};
}

// Paints `top` over `bottom` (both with straight alpha).
Colour over(const Colour& top, const Colour& bottom) {
  const double a = top.a + bottom.a * (1 - top.a);
  if (a <= 0) return {0, 0, 0, 0};
  auto channel = [&](double t, double b) { return (t * top.a + b * bottom.a * (1 - top.a)) / a; };
  return {channel(top.r, bottom.r), channel(top.g, bottom.g), channel(top.b, bottom.b), a};
}

bool inside_rounded_square(double x, double y) {
  constexpr double margin = 8, radius = 64;
  constexpr double low = margin + radius, high = size - margin - radius;
  const double dx = std::max({low - x, 0.0, x - high});
  const double dy = std::max({low - y, 0.0, y - high});
  if (x < margin || y < margin || x > size - margin || y > size - margin) return false;
  return dx * dx + dy * dy <= radius * radius;
}

bool inside_circle(double x, double y, double cx, double cy, double r) {
  return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// A four-pointed star: the region under |dx|^p + |dy|^p <= r^p for p below 1 has concave sides.
bool inside_star(double x, double y, double cx, double cy, double r) {
  constexpr double p = 0.55;
  return std::pow(std::abs(x - cx), p) + std::pow(std::abs(y - cy), p) <= std::pow(r, p);
}

Colour sample(double x, double y) {
  Colour result{0, 0, 0, 0};
  if (!inside_rounded_square(x, y)) return result;

  // Dusk: deep blue overhead, warming towards the horizon.
  const Colour night{0.09, 0.10, 0.29, 1}, dusk{0.55, 0.27, 0.52, 1}, horizon{0.98, 0.58, 0.38, 1};
  const double t = y / size;
  result = t < 0.6 ? mix(night, dusk, t / 0.6) : mix(dusk, horizon, (t - 0.6) / 0.4);

  // A soft halo behind the moon.
  const double halo = std::hypot(x - 128, y - 124);
  if (halo < 110) result = over({1.0, 0.95, 0.80, 0.10 * (1 - halo / 110)}, result);

  const bool moon = inside_circle(x, y, 128, 124, 72) && !inside_circle(x, y, 160, 100, 62);
  if (moon) result = over({0.99, 0.90, 0.62, 1}, result);

  if (inside_star(x, y, 206, 196, 30)) result = over({1.0, 0.98, 0.92, 1}, result);
  for (const auto& [cx, cy, r] :
       std::array<std::array<double, 3>, 3>{{{70, 214, 9}, {226, 70, 8}, {180, 236, 6}}}) {
    if (inside_star(x, y, cx, cy, r)) result = over({1.0, 0.97, 0.90, 0.85}, result);
  }
  return result;
}

std::vector<unsigned char> draw() {
  std::vector<unsigned char> pixels(size * size * 4);
  for (int py = 0; py < size; ++py) {
    for (int px = 0; px < size; ++px) {
      // Average premultiplied samples so that edges against transparency stay clean.
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < samples_per_axis; ++sy) {
        for (int sx = 0; sx < samples_per_axis; ++sx) {
          const Colour c =
              sample(px + (sx + 0.5) / samples_per_axis, py + (sy + 0.5) / samples_per_axis);
          r += c.r * c.a;
          g += c.g * c.a;
          b += c.b * c.a;
          a += c.a;
        }
      }
      constexpr double count = samples_per_axis * samples_per_axis;
      unsigned char* out = &pixels[(py * size + px) * 4];
      auto byte = [](double v) {
        return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255));
      };
      out[0] = byte(a > 0 ? r / a : 0);
      out[1] = byte(a > 0 ? g / a : 0);
      out[2] = byte(a > 0 ? b / a : 0);
      out[3] = byte(a / count);
    }
  }
  return pixels;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  const std::vector<unsigned char> pixels = draw();
  if (stbi_write_png(argv[1], size, size, 4, pixels.data(), size * 4) == 0) {
    std::fprintf(stderr, "could not write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
