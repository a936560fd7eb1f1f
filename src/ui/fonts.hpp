#pragma once
// The window's fonts: DejaVu Sans for text and for headings, each merged with the fallback faces
// fontconfig finds for the characters DejaVu Sans lacks, holding only the characters the
// interface has drawn or the user has typed (see glyph_demand.hpp). Emoji come in colour from a
// bitmap font scaled by our own code (see colour_emoji.hpp). The atlas grows between frames.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "src/ui/font_coverage.hpp"
#include "src/ui/glyph_demand.hpp"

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
  FontSet(FontSet&&) noexcept;
  FontSet& operator=(FontSet&&) noexcept;
  ~FontSet();

  const FontCoverage& coverage() const { return coverage_; }
  // The files of the faces opened so far: each only once a character needs it.
  std::vector<std::string> opened_files() const;

  // Clears `atlas` and fills it for `scale` pixels per point (15-point text, 19-point headings)
  // with every character `text` and `headings` have noted, taking their new ones. Never between
  // ImGui::NewFrame and ImGui::Render (the atlas is locked then). The atlas borrows the font
  // data of this set, which must outlive it or its next build.
  FontResult build(ImFontAtlas& atlas, float scale, GlyphDemand& text, GlyphDemand& headings);

 private:
  struct MappedFont;
  struct SizedFont;

  const MappedFont* mapped(const FontFile& file);
  ImFont* add_sized(ImFontAtlas& atlas, float size_pixels, const std::vector<char32_t>& characters,
                    SizedFont& sized, std::string& description);

  FontCoverage coverage_;
  std::map<std::string, std::unique_ptr<MappedFont>> files_;  // by path and face index
  std::unique_ptr<ColourEmoji> emoji_;
  bool emoji_tried_ = false;
  std::vector<std::unique_ptr<SizedFont>> sized_;  // what the atlas points into, per build
  std::vector<char32_t> reported_;                 // undrawable characters already reported
};

}  // namespace vesper::ui
