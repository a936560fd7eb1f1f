/*
 * Makes drawable colour glyphs from a bitmap font. The font is opened with its largest strike
 * selected, and later loads and measurements rely on that size staying selected. A request goes
 * from character to glyph index, then to a store keyed by index and line height, and reaches
 * FreeType only when the store has no entry. The loaded bitmap is resampled with weights worked
 * out for each axis, then turned from premultiplied BGRA into straight RGBA.
 */
#include "src/ui/colour_emoji.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>

namespace vesper::ui {
namespace {

// The source pixels an output pixel covers along one axis, with the share of each.
struct Span {
  int first = 0;
  std::vector<float> weights;
};

// With 5 source pixels at scale 0.4, two output pixels cover 2.5 each: the first has weights 0.4,
// 0.4, 0.2 from pixel 0, the second 0.2, 0.4, 0.4 from pixel 2. Where the source ends inside the
// last output pixel, its weights sum to less than 1 and that edge fades.
std::vector<Span> spans(int source_size, int output_size, float scale) {
  std::vector<Span> out(static_cast<std::size_t>(output_size));
  for (int o = 0; o < output_size; ++o) {
    const float from = static_cast<float>(o) / scale;
    const float to = std::min(static_cast<float>(o + 1) / scale, static_cast<float>(source_size));
    Span& span = out[static_cast<std::size_t>(o)];
    span.first = static_cast<int>(std::floor(from));
    for (int s = span.first; s < source_size && static_cast<float>(s) < to; ++s) {
      const float covered = std::min(to, static_cast<float>(s + 1)) - std::max(from, float(s));
      span.weights.push_back(covered * scale);  // the shares of one output pixel sum to 1
    }
  }
  return out;
}

}  // namespace

struct ColourEmoji::Face {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The face goes before the library that owns it. Either may still be null when open gives up
  // early.
  ~Face() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

ColourEmoji::ColourEmoji(std::unique_ptr<Face> face) : face_(std::move(face)) {}
ColourEmoji::~ColourEmoji() = default;

std::unique_ptr<ColourEmoji> ColourEmoji::open(const std::string& path, int index) {
  auto face = std::make_unique<Face>();
  if (FT_Init_FreeType(&face->library) != 0) return nullptr;
  if (FT_New_Face(face->library, path.c_str(), index, &face->face) != 0) return nullptr;
  FT_Face f = face->face;
  if (!FT_HAS_COLOR(f) || f->num_fixed_sizes < 1) return nullptr;
  // The largest strike, scaled down from.
  int largest = 0;
  for (int i = 1; i < f->num_fixed_sizes; ++i) {
    if (f->available_sizes[i].height > f->available_sizes[largest].height) largest = i;
  }
  // The line height must be positive because glyph_by_index divides by it to get the scale.
  if (FT_Select_Size(f, largest) != 0 || f->size->metrics.height <= 0) return nullptr;
  return std::unique_ptr<ColourEmoji>(new ColourEmoji(std::move(face)));
}

int ColourEmoji::strike_pixels() const {
  return static_cast<int>(face_->face->size->metrics.y_ppem);
}

const ColourGlyph* ColourEmoji::glyph(char32_t c, int line_pixels) {
  // FreeType gives index 0 for a character the font lacks.
  const FT_UInt index = FT_Get_Char_Index(face_->face, c);
  if (index == 0) return nullptr;
  return glyph_by_index(index, line_pixels);
}

const ColourGlyph* ColourEmoji::glyph_by_index(std::uint32_t index, int line_pixels) {
  const auto key = std::make_pair(index, line_pixels);
  if (const auto known = made_.find(key); known != made_.end()) {
    return known->second ? &*known->second : nullptr;
  }
  // The entry is made before loading, so a failure below leaves it empty and is not tried again.
  // Pointers handed out stay valid as the map grows, since its nodes do not move.
  std::optional<ColourGlyph>& made = made_[key];
  FT_Face f = face_->face;
  if (index == 0 || line_pixels <= 0 || FT_Load_Glyph(f, index, FT_LOAD_COLOR) != 0) {
    return nullptr;
  }
  const FT_Bitmap& bitmap = f->glyph->bitmap;
  // The averaging below reads four bytes a pixel and steps down from the top row, hence BGRA and a
  // positive pitch.
  if (bitmap.pixel_mode != FT_PIXEL_MODE_BGRA || bitmap.width == 0 || bitmap.rows == 0 ||
      bitmap.pitch <= 0) {
    return nullptr;
  }
  const FT_Size_Metrics& metrics = f->size->metrics;
  // FreeType's metrics are in 64ths of a pixel: a height of 8192 is 128 pixels, so a 32-pixel line
  // gives a scale of 0.25.
  const float scale = static_cast<float>(line_pixels) / (static_cast<float>(metrics.height) / 64);
  const int source_width = static_cast<int>(bitmap.width);
  const int source_height = static_cast<int>(bitmap.rows);
  ColourGlyph glyph;
  glyph.width = std::max(1, static_cast<int>(std::ceil(source_width * scale)));
  glyph.height = std::max(1, static_cast<int>(std::ceil(source_height * scale)));
  glyph.left = std::round(static_cast<float>(f->glyph->bitmap_left) * scale);
  // bitmap_top counts up from the baseline, so taking it from the ascender gives the distance down
  // from the line's top.
  glyph.top = std::round(
      (static_cast<float>(metrics.ascender) / 64 - static_cast<float>(f->glyph->bitmap_top)) *
      scale);
  glyph.advance = std::round(static_cast<float>(f->glyph->advance.x) / 64 * scale);
  glyph.pixels.resize(static_cast<std::size_t>(glyph.width) * glyph.height);

  // FreeType's colour bitmaps are premultiplied BGRA, which averages correctly; the atlas wants
  // straight alpha.
  const std::vector<Span> across = spans(source_width, glyph.width, scale);
  const std::vector<Span> down = spans(source_height, glyph.height, scale);
  for (int y = 0; y < glyph.height; ++y) {
    const Span& rows = down[static_cast<std::size_t>(y)];
    for (int x = 0; x < glyph.width; ++x) {
      const Span& columns = across[static_cast<std::size_t>(x)];
      float sum[4] = {0, 0, 0, 0};  // B, G, R, A
      for (std::size_t j = 0; j < rows.weights.size(); ++j) {
        const unsigned char* row =
            bitmap.buffer +
            static_cast<std::ptrdiff_t>(rows.first + static_cast<int>(j)) * bitmap.pitch;
        for (std::size_t i = 0; i < columns.weights.size(); ++i) {
          const unsigned char* pixel = row + (columns.first + static_cast<int>(i)) * 4;
          // The product of both shares is the part of the output pixel's area that this source
          // pixel fills.
          const float weight = rows.weights[j] * columns.weights[i];
          for (int channel = 0; channel < 4; ++channel)
            sum[channel] += weight * pixel[channel];
        }
      }
      const float alpha = std::clamp(sum[3], 0.0f, 255.0f);
      const auto straight = [&](float premultiplied) {
        // Dividing by alpha undoes the premultiplication: 64 at alpha 128 becomes 128. Zero alpha
        // has no colour to recover.
        if (alpha <= 0.0f) return 0u;
        return static_cast<unsigned>(
            std::lround(std::clamp(premultiplied * 255.0f / alpha, 0.0f, 255.0f)));
      };
      glyph.pixels[static_cast<std::size_t>(y) * glyph.width + x] =
          straight(sum[2]) | (straight(sum[1]) << 8) | (straight(sum[0]) << 16) |
          (static_cast<unsigned>(std::lround(alpha)) << 24);
    }
  }
  made = std::move(glyph);
  return &*made;
}

}  // namespace vesper::ui
