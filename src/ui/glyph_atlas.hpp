#pragma once
// Shaped glyphs in Dear ImGui's atlas, by their ids: rasterised with FreeType at the size each font
// draws them (colour emoji scaled by our own code, see colour_emoji.hpp), kept once made, and put
// into the atlas as rectangles of their own at each build. The atlas's texture then holds Dear
// ImGui's glyphs and ours alike, so that shaped text is drawn in the same draw lists.

#include <cstdint>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "src/ui/font_shaping.hpp"

struct ImFontAtlas;

namespace vesper::ui {

class ColourEmoji;

// A glyph's pixels and where they go from the pen: `top` from the baseline up for glyphs of text,
// from the line's top down for colour glyphs (drawn as tall as the line).
struct GlyphImage {
  int width = 0, height = 0;
  float left = 0, top = 0;
  bool colour = false;
  std::vector<std::uint32_t> pixels;  // rows of straight-alpha RGBA, red in the lowest byte
};

class GlyphAtlas {
 public:
  GlyphAtlas();
  ~GlyphAtlas();
  GlyphAtlas(const GlyphAtlas&) = delete;
  GlyphAtlas& operator=(const GlyphAtlas&) = delete;

  // At the start of a build: forgets what an earlier build asked for.
  void start() { pending_.clear(); }
  // Before the atlas is built: asks for room for the glyph of `font` (as face << 32 | id).
  // `colour` draws the colour face's glyphs, when there is one.
  void add(ImFontAtlas& atlas, FontShaping& font, std::uint64_t glyph, ColourEmoji* colour);
  // After the build: puts the glyphs' pixels into the atlas's texture and tells each font where its
  // glyphs are. The atlas's fonts know their ascent by then.
  void finish(ImFontAtlas& atlas);

 private:
  struct Rasteriser;
  struct Pending {
    FontShaping* font;
    std::uint16_t face;
    std::uint32_t id;
    const GlyphImage* image;
    int rect;
  };
  const GlyphImage* image(FontShaping& font, std::uint16_t face, std::uint32_t id,
                          ColourEmoji* colour);

  std::unique_ptr<Rasteriser> rasteriser_;
  // By face, glyph and size (in 1/64 pixel to the em); empty images for glyphs with no pixels.
  std::map<std::tuple<std::uint16_t, std::uint32_t, std::int32_t>, GlyphImage> made_;
  std::vector<Pending> pending_;
};

}  // namespace vesper::ui
