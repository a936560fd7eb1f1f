#include "src/ui/fonts.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <ft2build.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "src/ui/colour_emoji.hpp"

namespace vesper::ui {
namespace {

constexpr float text_points = 15.0f;
constexpr float heading_points = 19.0f;
// Dear ImGui's built-in font is drawn for 13 pixels.
constexpr float fallback_points = 13.0f;
// A font file larger than this is not one of ours (a CJK collection is about 20 MB).
constexpr off_t largest_font_file = off_t{64} << 20;

// A display that reports no usable scale gets the plain size.
float usable_scale(float scale) {
  return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
}

// Inclusive pairs of the sorted characters, zero-terminated, as Dear ImGui takes them.
std::vector<ImWchar> ranges_of(const std::vector<char32_t>& sorted) {
  std::vector<ImWchar> ranges;
  for (std::size_t i = 0; i < sorted.size();) {
    std::size_t last = i;
    while (last + 1 < sorted.size() && sorted[last + 1] == sorted[last] + 1)
      ++last;
    ranges.push_back(static_cast<ImWchar>(sorted[i]));
    ranges.push_back(static_cast<ImWchar>(sorted[last]));
    i = last + 1;
  }
  ranges.push_back(0);
  return ranges;
}

void set_name(ImFontConfig& config, const std::string& name) {
  const std::size_t length = std::min(name.size(), sizeof(config.Name) - 1);
  std::memcpy(config.Name, name.data(), length);
  config.Name[length] = '\0';
}

// The face's line height (ascender to descender) in ems, which is what Dear ImGui's FreeType
// builder sizes a face by; absent when FreeType cannot open it.
std::optional<float> line_height_in_ems(const void* data, std::size_t size, int index) {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return std::nullopt;
  FT_Face face = nullptr;
  std::optional<float> ems;
  if (FT_New_Memory_Face(library, static_cast<const FT_Byte*>(data), static_cast<FT_Long>(size),
                         index, &face) == 0) {
    const float height = static_cast<float>(face->ascender - face->descender);
    ems = face->units_per_EM > 0 && height > 0 ? height / face->units_per_EM : 1.0f;
  }
  if (face) FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ems;
}

struct PendingEmoji {
  int rect = 0;
  char32_t character = 0;
  const ColourGlyph* glyph = nullptr;
};

FontResult build_fallback(ImFontAtlas& atlas, float scale, std::string why) {
  atlas.Clear();
  atlas.UserData = nullptr;
  atlas.FontBuilderIO = nullptr;
  ImFontConfig config;
  config.SizePixels = std::round(fallback_points * scale);
  atlas.AddFontDefault(&config);
  atlas.Build();
  FontResult result;
  result.fallback = true;
  result.description = fmt::format("{}; the built-in font at {} px", why, config.SizePixels);
  return result;
}

}  // namespace

// A font file mapped into memory once, for every build after the first that needs it; only the
// pages FreeType reads become resident.
struct FontSet::MappedFont {
  void* data = nullptr;
  std::size_t size = 0;
  float line_ems = 1.0f;
  FaceData face;  // for shaping

  MappedFont() = default;
  MappedFont(const MappedFont&) = delete;
  MappedFont& operator=(const MappedFont&) = delete;
  ~MappedFont() {
    if (data) ::munmap(data, size);
  }
};

// One font of the atlas (text or headings) and what the atlas needs of it until the next build.
struct FontSet::SizedFont {
  ImFont* font = nullptr;
  std::vector<std::vector<ImWchar>> ranges;  // one per face, pointed to by the atlas
  std::vector<PendingEmoji> emoji;
  std::vector<char32_t> blanks;  // drawn as nothing
};

FontSet::FontSet(FontCoverage coverage) : coverage_(std::move(coverage)) {}
FontSet::~FontSet() = default;

std::vector<std::string> FontSet::opened_files() const {
  std::vector<std::string> opened;
  for (const auto& [key, file] : files_) {
    if (file) opened.push_back(key.substr(0, key.rfind('#')));
  }
  if (emoji_) {
    for (const FontFace& face : coverage_.faces()) {
      if (face.colour) opened.push_back(face.file.path);
    }
  }
  return opened;
}

const FontSet::MappedFont* FontSet::mapped(const FontFile& file) {
  const std::string key = fmt::format("{}#{}", file.path, file.index);
  if (const auto known = files_.find(key); known != files_.end()) return known->second.get();
  std::unique_ptr<MappedFont>& entry = files_[key];
  const int descriptor = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return nullptr;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || status.st_size <= 0 ||
      status.st_size > largest_font_file) {
    ::close(descriptor);
    return nullptr;
  }
  auto font = std::make_unique<MappedFont>();
  font->size = static_cast<std::size_t>(status.st_size);
  void* data = ::mmap(nullptr, font->size, PROT_READ, MAP_PRIVATE, descriptor, 0);
  ::close(descriptor);
  if (data == MAP_FAILED) return nullptr;
  font->data = data;
  // A file FreeType cannot open counts as missing, before the atlas ever sees it.
  const auto ems = line_height_in_ems(font->data, font->size, file.index);
  if (!ems) return nullptr;
  font->line_ems = *ems;
  font->face = FaceData{font->data, font->size, file.index, font->line_ems};
  entry = std::move(font);
  return entry.get();
}

ImFont* FontSet::add_sized(ImFontAtlas& atlas, float size_pixels,
                           const std::vector<char32_t>& characters, SizedFont& sized,
                           std::string& description) {
  const std::vector<FontFace>& faces = coverage_.faces();
  std::vector<std::vector<char32_t>> by_face(faces.size());
  for (const char32_t c : characters) {
    if (is_default_ignorable(c)) {
      sized.blanks.push_back(c);
    } else if (const auto face = coverage_.face_for(c)) {
      by_face[*face].push_back(c);
    } else if (std::find(reported_.begin(), reported_.end(), c) == reported_.end()) {
      reported_.push_back(c);
    }
  }
  // The first face sets the line's height and baseline; the others only fill in its gaps, sized
  // so that their em is the first one's (a CJK face with tall ascenders would look small at the
  // same line height).
  std::vector<std::size_t> colour_faces;
  float main_line_ems = 0;
  for (std::size_t i = 0; i < faces.size(); ++i) {
    if (by_face[i].empty()) continue;  // a face no character needs is never opened
    if (faces[i].colour) {
      colour_faces.push_back(i);
      continue;
    }
    const MappedFont* file = mapped(faces[i].file);
    if (!file) continue;
    sized.ranges.push_back(ranges_of(by_face[i]));
    ImFontConfig config;
    config.FontData = file->data;
    config.FontDataSize = static_cast<int>(file->size);
    config.FontNo = faces[i].file.index;
    if (main_line_ems == 0) main_line_ems = file->line_ems;
    config.SizePixels = std::round(size_pixels * file->line_ems / main_line_ems);
    config.MergeMode = sized.font != nullptr;
    config.GlyphRanges = sized.ranges.back().data();
    set_name(config, fmt::format("{}, {} px", faces[i].family, size_pixels));
    // The atlas copies data it does not own. Handed over as owned and then marked as borrowed,
    // a face stays mapped once instead of being copied into every build.
    config.FontDataOwnedByAtlas = true;
    ImFont* added = atlas.AddFont(&config);
    atlas.ConfigData.back().FontDataOwnedByAtlas = false;
    if (!sized.font) {
      sized.font = added;
      description +=
          fmt::format("{} ({}) at {} px", faces[i].family, faces[i].file.path, size_pixels);
    } else {
      description += fmt::format(", {}", faces[i].family);
    }
  }
  if (!sized.font) return nullptr;

  for (const std::size_t i : colour_faces) {
    if (!emoji_tried_) {
      emoji_tried_ = true;
      emoji_ = ColourEmoji::open(faces[i].file.path, faces[i].file.index);
    }
    if (!emoji_) continue;
    description +=
        fmt::format(", {} (colour, scaled from {} px)", faces[i].family, emoji_->strike_pixels());
    const int line = static_cast<int>(std::lround(size_pixels));
    for (const char32_t c : by_face[i]) {
      const ColourGlyph* glyph = emoji_->glyph(c, line);
      if (!glyph) continue;
      const int rect = atlas.AddCustomRectFontGlyph(sized.font, static_cast<ImWchar>(c),
                                                    glyph->width, glyph->height, glyph->advance,
                                                    ImVec2(glyph->left, glyph->top));
      sized.emoji.push_back({rect, c, glyph});
    }
  }
  return sized.font;
}

namespace {

// After the build: the colour glyphs go into the RGBA texture untinted, and the characters drawn
// as nothing get an empty glyph.
void finish(ImFontAtlas& atlas, const std::vector<PendingEmoji>& emoji,
            const std::vector<char32_t>& blanks, ImFont& font) {
  if (!emoji.empty()) {
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    atlas.TexPixelsUseColors = true;
    for (const PendingEmoji& entry : emoji) {
      const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(entry.rect);
      if (!rect->IsPacked()) continue;
      const ColourGlyph& glyph = *entry.glyph;
      for (int y = 0; y < glyph.height; ++y) {
        std::memcpy(atlas.TexPixelsRGBA32 + static_cast<std::size_t>(rect->Y + y) * width + rect->X,
                    glyph.pixels.data() + static_cast<std::size_t>(y) * glyph.width,
                    static_cast<std::size_t>(glyph.width) * sizeof(std::uint32_t));
      }
      for (ImFontGlyph& drawn : font.Glyphs) {
        if (drawn.Codepoint == entry.character) drawn.Colored = 1;
      }
    }
  }
  if (blanks.empty()) return;
  for (const char32_t c : blanks) {
    font.AddGlyph(nullptr, static_cast<ImWchar>(c), 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  font.BuildLookupTable();
}

}  // namespace

FontSet* FontSet::of(const ImFontAtlas& atlas) {
  return static_cast<FontSet*>(atlas.UserData);
}

FontShaping* FontSet::shaping(const ImFont* font) {
  if (font == nullptr) return nullptr;
  if (font == text_font_) return text_shaping_.get();
  if (font == heading_font_) return heading_shaping_.get();
  return nullptr;
}

void FontSet::trim_kept() {
  for (const auto* held : {&text_shaping_, &heading_shaping_}) {
    if (*held) (*held)->trim_kept();
  }
}

FontShaping& FontSet::shaping_at(std::unique_ptr<FontShaping>& held, float size_pixels) {
  if (!held || held->size_pixels() != size_pixels) {
    held = std::make_unique<FontShaping>(
        coverage_,
        [this](std::size_t face) -> const FaceData* {
          const MappedFont* file = mapped(coverage_.faces()[face].file);
          return file ? &file->face : nullptr;
        },
        breaks_, size_pixels);
  }
  return *held;
}

// Every glyph shaped text has asked for, and for the characters the atlas's font holds (and the
// interface's signs) the glyphs they stand for alone, so that what is drawn from the start (ASCII,
// the labels' signs) is there for shaped text in the first frame.
void FontSet::add_shaped_glyphs(ImFontAtlas& atlas, FontShaping& font, GlyphDemand& demand) {
  font.set_demand(&demand);
  demand.take_new_glyphs();
  std::vector<std::uint64_t> glyphs = demand.all_glyphs();
  const auto hold_alone = [&](char32_t c) {
    if (is_default_ignorable(c)) return;
    const char32_t one[] = {c};
    const std::uint16_t face = font.face_for(one);
    if (const std::uint32_t id = font.nominal_glyph(face, c)) {
      glyphs.push_back(std::uint64_t{face} << 32 | id);
    }
  };
  for (const char32_t c : demand.all())
    hold_alone(c);
  for (const char32_t c : demand.shaped_from_start())
    hold_alone(c);
  std::sort(glyphs.begin(), glyphs.end());
  glyphs.erase(std::unique(glyphs.begin(), glyphs.end()), glyphs.end());
  // The colour face is opened only once a glyph of it is asked for.
  ColourEmoji* colour = nullptr;
  const auto colour_face = coverage_.colour_face();
  const bool wants_colour = colour_face && std::any_of(glyphs.begin(), glyphs.end(), [&](auto g) {
                              return (g >> 32) == *colour_face;
                            });
  if (wants_colour) {
    if (!emoji_tried_) {
      emoji_tried_ = true;
      const FontFile& file = coverage_.faces()[*colour_face].file;
      emoji_ = ColourEmoji::open(file.path, file.index);
    }
    colour = emoji_.get();
  }
  for (const std::uint64_t glyph : glyphs) {
    const auto face = static_cast<std::uint16_t>(glyph >> 32);
    // Without its colour glyphs a colour face has nothing to draw.
    if (font.colour(face) && !colour) continue;
    glyph_atlas_.add(atlas, font, glyph, colour);
  }
}

FontResult FontSet::build(ImFontAtlas& atlas, float scale, GlyphDemand& text,
                          GlyphDemand& headings) {
  scale = usable_scale(scale);
  text.take_new();
  headings.take_new();
  atlas.Clear();
  atlas.UserData = nullptr;
  text_font_ = heading_font_ = nullptr;
  glyph_atlas_.start();
  sized_.clear();  // only now that the atlas no longer points into them
  if (coverage_.faces().empty()) return build_fallback(atlas, scale, "no font was found");

  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = 0;
  const std::size_t reported_before = reported_.size();
  std::string description;
  auto text_font = std::make_unique<SizedFont>();
  if (!add_sized(atlas, std::round(text_points * scale), text.all(), *text_font, description)) {
    return build_fallback(atlas, scale, "no font could be added");
  }
  std::string heading_description;
  auto heading_font = std::make_unique<SizedFont>();
  add_sized(atlas, std::round(heading_points * scale), headings.all(), *heading_font,
            heading_description);
  FontShaping& text_shaping = shaping_at(text_shaping_, std::round(text_points * scale));
  add_shaped_glyphs(atlas, text_shaping, text);
  FontShaping* heading_shaping = nullptr;
  if (heading_font->font) {
    heading_shaping = &shaping_at(heading_shaping_, std::round(heading_points * scale));
    add_shaped_glyphs(atlas, *heading_shaping, headings);
  }
  if (!atlas.Build()) {
    return build_fallback(atlas, scale, fmt::format("{} could not be built", description));
  }
  for (const auto* sized : {text_font.get(), heading_font.get()}) {
    if (sized->font) finish(atlas, sized->emoji, sized->blanks, *sized->font);
  }
  text_shaping.clear_atlas();
  text_shaping.set_ascent(text_font->font->Ascent);
  if (heading_shaping) {
    heading_shaping->clear_atlas();
    heading_shaping->set_ascent(heading_font->font->Ascent);
  }
  glyph_atlas_.finish(atlas);
  text_font_ = text_font->font;
  heading_font_ = heading_font->font;
  atlas.UserData = this;

  FontResult result;
  result.heading = heading_font->font;
  result.undrawable.assign(reported_.begin() + static_cast<std::ptrdiff_t>(reported_before),
                           reported_.end());
  result.description =
      fmt::format("{}; headings at {} px; atlas {}x{}", description,
                  std::round(heading_points * scale), atlas.TexWidth, atlas.TexHeight);
  sized_.push_back(std::move(text_font));
  sized_.push_back(std::move(heading_font));
  return result;
}

}  // namespace vesper::ui
