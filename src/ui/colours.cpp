#include "src/ui/colours.hpp"

#include <array>
#include <cmath>

namespace vesper::ui {
namespace {

constexpr Colour rgb(std::uint32_t hex, float alpha = 1) {
  return {static_cast<float>((hex >> 16) & 0xFF) / 255.0f,
          static_cast<float>((hex >> 8) & 0xFF) / 255.0f, static_cast<float>(hex & 0xFF) / 255.0f,
          alpha};
}

// Eleven hues (red, orange, ochre, lime, green, teal, cyan, violet, purple, magenta, pink) at the
// same saturation, each as light as it may be on the light theme and as dark as it may be on the
// dark one while keeping 4.5:1 and a little more over every band: the most colourful they can be.
constexpr std::array<Colour, 11> on_dark{
    rgb(0xEE8787), rgb(0xE68C4C), rgb(0xC99E1D), rgb(0x76B71A), rgb(0x1BBE36), rgb(0x1AB992),
    rgb(0x1CB4C2), rgb(0xB394F0), rgb(0xD384ED), rgb(0xEC79D9), rgb(0xED80AD),
};
constexpr std::array<Colour, 11> on_light{
    rgb(0xA51818), rgb(0x844213), rgb(0x644F0E), rgb(0x3B5B0D), rgb(0x0E601B), rgb(0x0D5E4A),
    rgb(0x0E5B62), rgb(0x6020DF), rgb(0x8719AC), rgb(0x981682), rgb(0xA11750),
};

double linear(float channel) {
  const double c = channel;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(Colour c) {
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

}  // namespace

Colour over(Colour top, Colour below) {
  const auto mix = [&](float t, float b) { return t * top.a + b * (1 - top.a); };
  return {mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b), 1};
}

double contrast_ratio(Colour a, Colour b) {
  double x = luminance(a), y = luminance(b);
  if (x < y) std::swap(x, y);
  return (x + 0.05) / (y + 0.05);
}

std::span<const Colour> author_palette(bool dark) {
  if (dark) return on_dark;
  return on_light;
}

std::size_t author_colour_index(std::string_view userid) {
  // FNV-1a: the same for an id in every run and on every machine.
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : userid) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return static_cast<std::size_t>(hash % on_dark.size());
}

Colour author_colour(std::string_view userid, bool dark) {
  return author_palette(dark)[author_colour_index(userid)];
}

Colour quiet_text(bool dark) {
  return dark ? rgb(0xA3A3A3) : rgb(0x5C5C5C);
}

Colour accent_text(bool dark) {
  return dark ? rgb(0x66A8FF) : rgb(0x0D52B8);
}

Colour own_band(bool dark) {
  return dark ? rgb(0x66A8FF, 0.10f) : rgb(0x0D52B8, 0.10f);
}

Colour mention_band(bool dark) {
  return dark ? rgb(0xFFB833, 0.14f) : rgb(0xCC7300, 0.14f);
}

Colour mention_bar(bool dark) {
  return dark ? rgb(0xFFB833) : rgb(0xCC7300);
}

Colour marked_band(bool dark) {
  return dark ? rgb(0x66A8FF, 0.20f) : rgb(0x0D52B8, 0.16f);
}

Colour warning_sign(bool dark) {
  return dark ? rgb(0xFFB833) : rgb(0xB35900);
}

}  // namespace vesper::ui
