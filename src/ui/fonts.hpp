#pragma once
// The window's fonts: DejaVu Sans for text and for headings, each merged with the fallback faces
// fontconfig finds for the characters DejaVu Sans lacks, holding only the characters the
// interface has drawn or the user has typed (see glyph_demand.hpp). Emoji come in colour from a
// bitmap font scaled by our own code (see colour_emoji.hpp). The atlas grows between frames.
//
// The layout layer shapes its text with HarfBuzz in the same faces (font_shaping.hpp) and draws the
// glyphs it shaped by their ids, which the atlas holds beside Dear ImGui's own (glyph_atlas.hpp);
// Dear ImGui's widgets draw their text by character from the atlas's fonts.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/ui/font_coverage.hpp"
#include "src/ui/font_shaping.hpp"
#include "src/ui/glyph_atlas.hpp"
#include "src/ui/glyph_demand.hpp"
#include "src/ui/line_breaks.hpp"

struct ImFontAtlas;
struct ImFont;

namespace vesper::ui {

class ColourEmoji;

struct FontResult {
  bool fallback = false;             // no face could be used: Dear ImGui's built-in font stands in
  std::string description;           // which faces at which size, for one log line
  ImFont* heading = nullptr;         // larger text for headings; null: headings use the text font
  std::vector<char32_t> undrawable;  // asked-for characters no face draws, newly found
};

class FontSet {
 public:
  explicit FontSet(FontCoverage coverage);
  // The shaping of its fonts points into it.
  FontSet(const FontSet&) = delete;
  FontSet& operator=(const FontSet&) = delete;
  ~FontSet();

  const FontCoverage& coverage() const { return coverage_; }
  // The files of the faces opened so far: each only once a character needs it.
  std::vector<std::string> opened_files() const;

  // Clears `atlas` and fills it for `scale` pixels per point (15-point text, 19-point headings)
  // with every character `text` and `headings` have noted, taking their new ones. Never between
  // ImGui::NewFrame and ImGui::Render (the atlas is locked then). The atlas borrows the font
  // data of this set, which must outlive it or its next build.
  // Glyphs the shaped text lacks are noted in `text` and `headings` as it is drawn, until the next
  // build.
  FontResult build(ImFontAtlas& atlas, float scale, GlyphDemand& text, GlyphDemand& headings);

  // The set whose build made `atlas`; null for another atlas (Dear ImGui's built-in font).
  static FontSet* of(const ImFontAtlas& atlas);
  // The shaping of the atlas's font `font` (the text's or the headings'); null for another.
  FontShaping* shaping(const ImFont* font);
  // Between frames: what the shaping kept and has not been asked for lately goes.
  void trim_kept();

 private:
  struct MappedFont;
  struct SizedFont;

  const MappedFont* mapped(const FontFile& file);
  ImFont* add_sized(ImFontAtlas& atlas, float size_pixels, const std::vector<char32_t>& characters,
                    SizedFont& sized, std::string& description);
  // The shaping for a size of the atlas, kept while the size stays.
  FontShaping& shaping_at(std::unique_ptr<FontShaping>& held, float size_pixels);
  void add_shaped_glyphs(ImFontAtlas& atlas, FontShaping& font, GlyphDemand& demand);

  FontCoverage coverage_;
  std::map<std::string, std::unique_ptr<MappedFont>> files_;  // by path and face index
  std::unique_ptr<ColourEmoji> emoji_;
  bool emoji_tried_ = false;
  std::vector<std::unique_ptr<SizedFont>> sized_;  // what the atlas points into, per build
  std::vector<char32_t> reported_;                 // undrawable characters already reported
  LineBreaks breaks_;
  std::unique_ptr<FontShaping> text_shaping_, heading_shaping_;
  const ImFont* text_font_ = nullptr;
  const ImFont* heading_font_ = nullptr;
  GlyphAtlas glyph_atlas_;
};

}  // namespace vesper::ui
