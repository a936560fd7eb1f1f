#pragma once
// One font of the window's atlas (the text, or the headings) as text is laid out in it: the faces
// fontconfig chose, shaped with HarfBuzz at the font's size, and the glyphs the atlas holds for it
// by their ids. A face is read only once a character needs it. Shaped runs are kept, so that a
// frame shapes only what it has not shown before.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/ui/font_coverage.hpp"
#include "src/ui/glyph_demand.hpp"
#include "src/ui/kept_lines.hpp"
#include "src/ui/shaping_font.hpp"

namespace vesper::ui {

// A face's file as mapped, and its line's height in ems (ascender to descender).
struct FaceData {
  const void* data = nullptr;
  std::size_t size = 0;
  int index = 0;
  float line_ems = 1.0f;
};
// Maps the file of a face of the coverage once asked; null when it cannot be read.
using FaceSource = std::function<const FaceData*(std::size_t face)>;

// Where a glyph of the atlas is drawn from the pen, on the line's top, in pixels, and where it is
// in the atlas's texture.
struct AtlasGlyph {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  bool coloured = false;  // drawn as it is, not in the text's colour
  bool blank = false;     // nothing to draw (a space)
};

class FontShaping final : public ShapingFont {
 public:
  FontShaping(const FontCoverage& coverage, FaceSource faces, LineBreaks& breaks,
              float size_pixels);
  ~FontShaping() override;
  FontShaping(const FontShaping&) = delete;
  FontShaping& operator=(const FontShaping&) = delete;

  const std::array<std::uint16_t, 128>& ascii_faces() override { return ascii_faces_; }
  const SimpleText* simple_text() override;
  std::uint16_t face_for(std::span<const char32_t> cluster) override;
  const ShapedRun& shape(std::string_view run, RunStyle style) override;
  std::int32_t space_advance() override;
  LineBreaks& line_breaks() override { return breaks_; }
  KeptWords& kept_words() override { return words_; }

  float size_pixels() const { return size_pixels_; }
  // The size a face is drawn at, in pixels to its em: that of the main face for faces of text (so
  // that they sit in its line), the line's height for colour emoji (as tall as the line).
  float em_pixels(std::uint16_t face);
  // The face's glyph for `c` without shaping; 0 when it has none.
  std::uint32_t nominal_glyph(std::uint16_t face, char32_t c);
  const FaceData* face_data(std::uint16_t face) { return data_of(face); }
  bool colour(std::uint16_t face) const;

  // The glyphs the atlas holds for this font, placed by the atlas's build.
  const AtlasGlyph* atlas_glyph(std::uint16_t face, std::uint32_t id) const {
    if (face >= table_.size()) return nullptr;
    const auto& pages = table_[face];
    const std::size_t page = id / page_size;
    if (page >= pages.size() || !pages[page]) return nullptr;
    const std::int32_t at = (*pages[page])[id % page_size];
    return at < 0 ? nullptr : &placed_[static_cast<std::size_t>(at)];
  }
  void clear_atlas();
  void put_in_atlas(std::uint16_t face, std::uint32_t id, const AtlasGlyph& glyph);
  // The line's top to its baseline, in pixels, as the atlas's font has it.
  float ascent() const { return ascent_; }
  void set_ascent(float ascent) { ascent_ = ascent; }

  // Where glyphs the atlas lacks are noted, for its next build.
  void set_demand(GlyphDemand* demand) { demand_ = demand; }
  void want(std::uint16_t face, std::uint32_t id) {
    if (demand_) demand_->note_glyph(face, id);
  }

  // Lines laid out in this font, kept for the frames that draw them again.
  KeptLines& kept_lines() { return lines_; }

  // Between frames: once many runs or lines are kept, those not asked for since the last time go.
  void trim_kept();

 private:
  struct Face;
  struct RunKey {
    std::string text;
    RunStyle style;
  };
  struct RunKeyView {
    std::string_view text;
    RunStyle style;
  };
  struct RunHash {
    using is_transparent = void;
    std::size_t operator()(const RunKeyView& key) const;
    std::size_t operator()(const RunKey& key) const {
      return (*this)(RunKeyView{key.text, key.style});
    }
  };
  struct RunEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.style == b.style && std::string_view(a.text) == std::string_view(b.text);
    }
  };
  using Runs = std::unordered_map<RunKey, ShapedRun, RunHash, RunEqual>;
  static constexpr std::size_t page_size = 256;
  using Page = std::array<std::int32_t, page_size>;

  const FaceData* data_of(std::uint16_t face);
  Face* face(std::uint16_t face);
  ShapedRun shape_now(std::string_view run, RunStyle style);

  const FontCoverage& coverage_;
  FaceSource source_;
  LineBreaks& breaks_;
  float size_pixels_;
  std::array<std::uint16_t, 128> ascii_faces_{};
  std::vector<std::unique_ptr<Face>> faces_;  // by the coverage's face
  Runs kept_, kept_before_;
  std::optional<std::int32_t> space_advance_;
  std::optional<SimpleText> simple_;                       // made when first asked for
  std::vector<std::vector<std::unique_ptr<Page>>> table_;  // by face, then by glyph / page_size
  std::vector<AtlasGlyph> placed_;
  float ascent_ = 0;
  GlyphDemand* demand_ = nullptr;
  KeptLines lines_;
  KeptWords words_;
  struct Buffer;
  std::unique_ptr<Buffer> buffer_;
};

}  // namespace vesper::ui
