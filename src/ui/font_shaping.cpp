/*
 * Chooses a face for each cluster, shapes runs of text with HarfBuzz and finds glyphs in the atlas
 * by face and id. A face's HarfBuzz objects are made when it is first shaped or measured with,
 * then held as long as the FontShaping. Advances and offsets are in 64ths of a pixel. Shaped runs
 * live in two generations, which trim_kept turns over between frames. An atlas build calls
 * clear_atlas first and then put_in_atlas for each glyph.
 */
#include "src/ui/font_shaping.hpp"

#include <hb.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace vesper::ui {
namespace {

// Once this many runs are kept, those not asked for since the last trim go.
constexpr std::size_t most_kept_runs = 16'384;

bool is_regional_indicator(char32_t c) {
  return c >= 0x1F1E6 && c <= 0x1F1FF;
}

// A cluster that asks to be shown as an emoji picture: with the emoji variation selector, a skin
// tone, a keycap, the tags of a subdivision flag, a joiner between pictures, or a flag's pair.
bool asks_for_emoji(std::span<const char32_t> cluster) {
  // Reads the first character unchecked: a cluster must not be empty.
  if (is_regional_indicator(cluster[0])) return true;
  // A joiner between letters passes this test too; face_for sends the cluster to the colour face
  // only if that also draws its lead.
  return std::any_of(cluster.begin(), cluster.end(), [&](char32_t c) {
    return c == 0xFE0F || (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0x20E3 ||
           (c >= 0xE0020 && c <= 0xE007F) || (c == 0x200D && cluster.size() > 1);
  });
}

bool asks_for_text(std::span<const char32_t> cluster) {
  return std::find(cluster.begin(), cluster.end(), U'\uFE0E') != cluster.end();
}

}  // namespace

// The blob points into the data the FaceSource gave and does not copy it, so that data must
// outlive this.
struct FontShaping::Face {
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  float em_pixels = 0;
  ~Face() {
    if (font) hb_font_destroy(font);
    if (face) hb_face_destroy(face);
    if (blob) hb_blob_destroy(blob);
  }
};

// One buffer, reused for every run, so two runs cannot be shaped at the same time.
struct FontShaping::Buffer {
  hb_buffer_t* buffer = hb_buffer_create();
  ~Buffer() { hb_buffer_destroy(buffer); }
};

std::size_t FontShaping::RunHash::operator()(const RunKeyView& key) const {
  const std::size_t text = std::hash<std::string_view>{}(key.text);
  // Direction takes bit 0, a 16-bit face number bits 1 to 16, and the script starts at bit 17, so
  // they do not overlap. Face 2 right to left gives 5 before the script goes in.
  const std::size_t style = (std::size_t{key.style.face} << 1 | key.style.right_to_left) ^
                            (std::size_t{key.style.script} << 17);
  return text ^ (style + 0x9E3779B97F4A7C15ull + (text << 6) + (text >> 2));
}

FontShaping::FontShaping(const FontCoverage& coverage, FaceSource faces, LineBreaks& breaks,
                         float size_pixels)
    : coverage_(coverage),
      source_(std::move(faces)),
      breaks_(breaks),
      size_pixels_(size_pixels),
      buffer_(std::make_unique<Buffer>()) {
  // Both tables are sized once from the coverage, which is held by reference: it must outlive this
  // object and keep its faces.
  faces_.resize(coverage_.faces().size());
  table_.resize(coverage_.faces().size());
  // face_for asks only the coverage, so filling this table reads no font data.
  for (char32_t c = 0; c < 0x80; ++c) {
    const char32_t one[] = {c};
    ascii_faces_[c] = face_for(one);
  }
}

FontShaping::~FontShaping() = default;

bool FontShaping::colour(std::uint16_t face) const {
  return face < coverage_.faces().size() && coverage_.faces()[face].colour;
}

const FaceData* FontShaping::data_of(std::uint16_t face) {
  if (face >= faces_.size()) return nullptr;
  return source_(face);
}

// `line_ems` turns the line's height into an em: a line of 20 pixels with 1.25 ems gives 16. A
// colour face divides by its own value; the others divide by the main face's. Where the data is
// missing, or face 0 is itself the colour face, the divisor is 1.
float FontShaping::em_pixels(std::uint16_t face) {
  if (colour(face)) {
    const FaceData* data = data_of(face);
    return size_pixels_ / (data ? data->line_ems : 1.0f);
  }
  // The main face's em, which the faces after it take so that they sit in its line.
  const FaceData* main = data_of(0);
  return size_pixels_ / (main && !colour(0) ? main->line_ems : 1.0f);
}

FontShaping::Face* FontShaping::face(std::uint16_t index) {
  if (index >= faces_.size()) return nullptr;
  std::unique_ptr<Face>& held = faces_[index];
  if (held) return held.get();
  const FaceData* data = data_of(index);
  // A failure is not remembered, so the source is asked again the next time.
  if (!data) return nullptr;
  auto made = std::make_unique<Face>();
  made->blob =
      hb_blob_create(static_cast<const char*>(data->data), static_cast<unsigned int>(data->size),
                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  made->face = hb_face_create(made->blob, static_cast<unsigned int>(data->index));
  made->font = hb_font_create(made->face);
  made->em_pixels = em_pixels(index);
  // 64 units to the pixel: an em of 16 pixels gives a scale of 1024, and an advance of 640 is then
  // 10 pixels.
  const int scale = static_cast<int>(std::lround(made->em_pixels * 64));
  hb_font_set_scale(made->font, scale, scale);
  held = std::move(made);
  return held.get();
}

std::uint16_t FontShaping::face_for(std::span<const char32_t> cluster) {
  const char32_t lead = cluster[0];
  const std::optional<std::size_t> colour_face = coverage_.colour_face();
  const bool text_style = asks_for_text(cluster);
  if (colour_face && !text_style && asks_for_emoji(cluster) &&
      coverage_.draws(*colour_face, lead)) {
    return static_cast<std::uint16_t>(*colour_face);
  }
  std::size_t face = 0;  // the main face's box when no face draws it
  if (const std::optional<std::size_t> found = coverage_.face_for(lead)) face = *found;
  // U+1F600 followed by U+FE0E comes here: the coverage prefers the colour face, but the selector
  // asks for text, so the first other face that draws the lead is taken, or face 0 if there is
  // none.
  if (text_style && colour_face && face == *colour_face) {
    face = 0;
    for (std::size_t i = 0; i < coverage_.faces().size(); ++i) {
      if (i != *colour_face && coverage_.draws(i, lead)) {
        face = i;
        break;
      }
    }
  }
  // A cluster whose marks the face lacks goes to a face that draws all of it, if one does.
  const auto draws_all = [&](std::size_t candidate) {
    return std::all_of(cluster.begin(), cluster.end(), [&](char32_t c) {
      return is_default_ignorable(c) || coverage_.draws(candidate, c);
    });
  };
  // If no face draws the whole cluster, the lead's face stays, and only the marks it lacks go
  // undrawn as intended.
  if (cluster.size() > 1 && !draws_all(face)) {
    for (std::size_t i = 0; i < coverage_.faces().size(); ++i) {
      if (i != colour_face && draws_all(i)) return static_cast<std::uint16_t>(i);
    }
  }
  return static_cast<std::uint16_t>(face);
}

// Looks in the current generation, then the previous one, and shapes only when both lack the run.
// The reference survives later insertions, as map nodes do not move, but not the turnover that
// drops its generation.
const ShapedRun& FontShaping::shape(std::string_view run, RunStyle style) {
  const RunKeyView key{run, style};
  if (const auto kept = kept_.find(key); kept != kept_.end()) return kept->second;
  if (const auto before = kept_before_.find(key); before != kept_before_.end()) {
    // Moved as a node: the run stays where it was for those who hold it.
    return kept_.insert(kept_before_.extract(before)).position->second;
  }
  return kept_.emplace(RunKey{std::string(run), style}, shape_now(run, style)).first->second;
}

ShapedRun FontShaping::shape_now(std::string_view run, RunStyle style) {
  ShapedRun shaped;
  Face* f = face(style.face);
  if (!f) f = face(0);
  // With no readable face the run comes back without glyphs, and shape keeps that answer like any
  // other.
  if (!f) return shaped;
  hb_buffer_t* buffer = buffer_->buffer;
  hb_buffer_clear_contents(buffer);
  hb_buffer_add_utf8(buffer, run.data(), static_cast<int>(run.size()), 0,
                     static_cast<int>(run.size()));
  // Direction and script are set before the guess, which fills in only what is still unset: the
  // language, and the script when the style gives 0.
  hb_buffer_set_direction(buffer, style.right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  if (style.script != 0) hb_buffer_set_script(buffer, static_cast<hb_script_t>(style.script));
  hb_buffer_guess_segment_properties(buffer);
  hb_shape(f->font, buffer, nullptr, 0);
  unsigned int count = 0;
  const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &count);
  const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &count);
  shaped.glyphs.reserve(count);
  for (unsigned int i = 0; i < count; ++i) {
    // After shaping, `codepoint` holds a glyph id of the face, not a character, and `cluster` the
    // byte offset in `run` the glyph came from.
    shaped.glyphs.push_back({infos[i].codepoint, positions[i].x_advance, positions[i].x_offset,
                             positions[i].y_offset, infos[i].cluster});
    shaped.advance += positions[i].x_advance;
  }
  return shaped;
}

std::int32_t FontShaping::space_advance() {
  if (!space_advance_) {
    space_advance_ = shape(" ", RunStyle{ascii_faces_[' '], false, HB_SCRIPT_COMMON}).advance;
  }
  return *space_advance_;
}

const SimpleText* FontShaping::simple_text() {
  // Made once; the pointer given out stays good as long as this object.
  if (simple_) return &*simple_;
  SimpleText& simple = simple_.emplace();
  simple.face = ascii_faces_['a'];
  Face* main = face(simple.face);
  // If the face cannot be read the loop does not run. A character passed over keeps the initial
  // value of its advance.
  for (char32_t c = 0x20; main && c < SimpleText::end; ++c) {
    const char32_t one[] = {c};
    // Controls, and what draws as nothing (the soft hyphen), go the long way.
    if ((c >= 0x7F && c <= 0x9F) || is_default_ignorable(c) || face_for(one) != simple.face) {
      continue;
    }
    hb_codepoint_t glyph = 0;
    if (!hb_font_get_nominal_glyph(main->font, c, &glyph)) continue;
    simple.advances[c] = hb_font_get_glyph_h_advance(main->font, glyph);
  }
  return &simple;
}

// Glyph 0 is a font's box for missing characters, so it can stand for "none" here.
std::uint32_t FontShaping::nominal_glyph(std::uint16_t index, char32_t c) {
  Face* f = face(index);
  hb_codepoint_t glyph = 0;
  if (!f || !hb_font_get_nominal_glyph(f->font, c, &glyph)) return 0;
  return glyph;
}

// The pages hold positions in `placed_`, so the two must be emptied together.
void FontShaping::clear_atlas() {
  for (auto& pages : table_)
    pages.clear();
  placed_.clear();
}

void FontShaping::put_in_atlas(std::uint16_t face, std::uint32_t id, const AtlasGlyph& glyph) {
  if (face >= table_.size()) return;
  auto& pages = table_[face];
  // Glyph 600 is in page 2 at slot 88. Pages are made only where a glyph falls, so a face with
  // many ids but few drawn stays small.
  const std::size_t page = id / page_size;
  if (page >= pages.size()) pages.resize(page + 1);
  if (!pages[page]) {
    pages[page] = std::make_unique<Page>();
    // -1 marks an empty slot, since 0 is the position of the first glyph placed.
    pages[page]->fill(-1);
  }
  (*pages[page])[id % page_size] = static_cast<std::int32_t>(placed_.size());
  // May move the whole vector: pointers from atlas_glyph do not outlast this call.
  placed_.push_back(glyph);
}

void FontShaping::trim_kept() {
  lines_.trim();
  words_.trim();
  // Below the limit nothing is dropped. At it, the older generation is freed and the current one
  // takes its place; a run asked for again before the next turnover moves back, the rest go then.
  if (kept_.size() < most_kept_runs) return;
  kept_before_ = std::move(kept_);
  kept_.clear();
}

}  // namespace vesper::ui
