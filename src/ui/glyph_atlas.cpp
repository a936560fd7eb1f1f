/*
 * Turns shaped glyphs into pixels and places them in Dear ImGui's texture in two phases around the
 * atlas build. Before it, add finds or makes a glyph's image, reserves a rectangle and leaves an
 * entry in pending_; after it, finish copies the images into their rectangles and hands each font
 * the positions and texture coordinates. Images stay in made_ across builds, so a rebuild copies
 * pixels instead of rasterising again. Entries in pending_ point at the fonts, which must
 * therefore live until finish has run.
 */
#include "src/ui/glyph_atlas.hpp"

#include <ft2build.h>
#include <imgui.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstring>

#include "src/ui/colour_emoji.hpp"

namespace vesper::ui {

// FreeType's faces over the fonts' mapped files, each set to the size last asked of it.
struct GlyphAtlas::Rasteriser {
  FT_Library library = nullptr;
  struct Sized {
    FT_Face face = nullptr;
    std::int32_t em = 0;  // 1/64 pixel
  };
  std::map<const void*, Sized> faces;  // by the face's data

  Rasteriser() { FT_Init_FreeType(&library); }
  // The faces belong to the library and FT_Done_FreeType would destroy them with it, so they are
  // closed first, while their handles are still valid.
  ~Rasteriser() {
    for (auto& [data, sized] : faces) {
      if (sized.face) FT_Done_Face(sized.face);
    }
    if (library) FT_Done_FreeType(library);
  }

  FT_Face at(const FaceData& data, std::int32_t em) {
    Sized& sized = faces[data.data];
    // FreeType reads the memory in place, so the font's data must stay mapped until the destructor
    // closes the face. After a failure the entry stays null and the next call tries again.
    if (!sized.face && library &&
        FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data.data),
                           static_cast<FT_Long>(data.size), data.index, &sized.face) != 0) {
      sized.face = nullptr;
    }
    if (!sized.face) return nullptr;
    // At 72 dpi a point is one pixel, so 16 pixels arrive as 1024. The size is remembered only
    // once accepted; a refused one is set again at the next call.
    if (sized.em != em) {
      if (FT_Set_Char_Size(sized.face, 0, em, 72, 72) != 0) return nullptr;
      sized.em = em;
    }
    return sized.face;
  }
};

GlyphAtlas::GlyphAtlas() : rasteriser_(std::make_unique<Rasteriser>()) {}
GlyphAtlas::~GlyphAtlas() = default;

const GlyphImage* GlyphAtlas::image(FontShaping& font, std::uint16_t face, std::uint32_t id,
                                    ColourEmoji* colour) {
  // Whole 1/64 pixels make an exact map key: 13.5 pixels become 864.
  const auto em = static_cast<std::int32_t>(std::lround(font.em_pixels(face) * 64));
  const auto key = std::make_tuple(face, id, em);
  if (const auto known = made_.find(key); known != made_.end()) return &known->second;
  // The entry goes in before it has pixels, so a glyph that cannot be drawn stays as an image of
  // width 0 and is not tried again at this size. std::map does not move its nodes, so the pointers
  // given out survive later insertions.
  GlyphImage& made = made_[key];
  if (font.colour(face)) {
    const int line = static_cast<int>(std::lround(font.size_pixels()));
    if (const ColourGlyph* glyph = colour ? colour->glyph_by_index(id, line) : nullptr) {
      made.width = glyph->width;
      made.height = glyph->height;
      made.left = glyph->left;
      made.top = glyph->top;
      made.colour = true;
      made.pixels = glyph->pixels;
    }
    return &made;
  }
  const FaceData* data = font.face_data(face);
  FT_Face f = data ? rasteriser_->at(*data, em) : nullptr;
  // Light hinting fits the glyph to the pixel grid upright only, so its advance stays the one
  // HarfBuzz placed it by.
  if (!f || FT_Load_Glyph(f, id, FT_LOAD_TARGET_LIGHT) != 0 ||
      FT_Render_Glyph(f->glyph, FT_RENDER_MODE_NORMAL) != 0) {
    return &made;
  }
  const FT_Bitmap& bitmap = f->glyph->bitmap;
  // A glyph without ink, such as a space, has no width or rows. Other pixel modes are turned away
  // because the loop below reads one byte of coverage per pixel.
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.width == 0 || bitmap.rows == 0) {
    return &made;
  }
  made.width = static_cast<int>(bitmap.width);
  made.height = static_cast<int>(bitmap.rows);
  made.left = static_cast<float>(f->glyph->bitmap_left);
  made.top = static_cast<float>(f->glyph->bitmap_top);
  made.pixels.resize(static_cast<std::size_t>(made.width) * made.height);
  for (int y = 0; y < made.height; ++y) {
    // Rows lie pitch bytes apart, which can be more than the width. Coverage becomes the alpha
    // byte: 0x80 gives 0x80FFFFFF.
    const unsigned char* row = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
    for (int x = 0; x < made.width; ++x) {
      // White, to take the text's colour when drawn.
      made.pixels[static_cast<std::size_t>(y) * made.width + x] =
          0x00FFFFFFu | (static_cast<std::uint32_t>(row[x]) << 24);
    }
  }
  return &made;
}

void GlyphAtlas::add(ImFontAtlas& atlas, FontShaping& font, std::uint64_t glyph,
                     ColourEmoji* colour) {
  const auto face = static_cast<std::uint16_t>(glyph >> 32);
  const auto id = static_cast<std::uint32_t>(glyph);
  const GlyphImage* made = image(font, face, id, colour);
  // A blank glyph takes no room; the -1 lets finish still tell the font that it is blank.
  const int rect = made->width > 0 ? atlas.AddCustomRectRegular(made->width, made->height) : -1;
  pending_.push_back({&font, face, id, made, rect});
}

void GlyphAtlas::finish(ImFontAtlas& atlas) {
  unsigned char* rgba = nullptr;
  int width = 0, height = 0;
  // This call makes Dear ImGui create TexPixelsRGBA32, which the copies below write to, so it has
  // to come first.
  atlas.GetTexDataAsRGBA32(&rgba, &width, &height);
  for (const Pending& entry : pending_) {
    const GlyphImage& image = *entry.image;
    AtlasGlyph placed;
    if (entry.rect < 0) {
      placed.blank = true;
      entry.font->put_in_atlas(entry.face, entry.id, placed);
      continue;
    }
    const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(entry.rect);
    if (!rect->IsPacked()) continue;
    for (int y = 0; y < image.height; ++y) {
      // Copied by rows, as the texture is wider than the glyph: in a texture 512 pixels wide, row
      // 2 of a glyph at X 10, Y 4 starts at pixel 6 * 512 + 10 = 3082.
      std::memcpy(atlas.TexPixelsRGBA32 + static_cast<std::size_t>(rect->Y + y) * width + rect->X,
                  image.pixels.data() + static_cast<std::size_t>(y) * image.width,
                  static_cast<std::size_t>(image.width) * sizeof(std::uint32_t));
    }
    if (image.colour) atlas.TexPixelsUseColors = true;
    placed.x0 = image.left;
    // Both kinds end up measured from the line's top down. With an ascent of 12.6 and a top of 9,
    // a text glyph starts at 13 - 9 = 4; rounding the ascent keeps it on whole pixels.
    placed.y0 = image.colour ? image.top : std::round(entry.font->ascent()) - image.top;
    placed.x1 = placed.x0 + static_cast<float>(image.width);
    placed.y1 = placed.y0 + static_cast<float>(image.height);
    placed.u0 = static_cast<float>(rect->X) / static_cast<float>(width);
    placed.v0 = static_cast<float>(rect->Y) / static_cast<float>(height);
    placed.u1 = static_cast<float>(rect->X + image.width) / static_cast<float>(width);
    placed.v1 = static_cast<float>(rect->Y + image.height) / static_cast<float>(height);
    placed.coloured = image.colour;
    entry.font->put_in_atlas(entry.face, entry.id, placed);
  }
  pending_.clear();
}

}  // namespace vesper::ui
