#include "src/ui/fonts.hpp"

#include <fmt/format.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <imgui.h>
#include <imgui_freetype.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <vector>

namespace vesper::ui {
namespace {

constexpr float text_points = 15.0f;
// Headings are larger text of the same face; the scripts names are written in, no symbols, to keep
// the atlas small.
constexpr float heading_points = 19.0f;
constexpr ImWchar heading_ranges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400,
                                      0x052F, 0x2000, 0x206F, 0};
// Dear ImGui's built-in font is drawn for 13 pixels.
constexpr float fallback_points = 13.0f;
// A font file larger than this is not one of ours.
constexpr std::streamoff largest_font_file = 64 << 20;

// Inclusive pairs, zero-terminated. Dear ImGui keeps the pointer for the atlas's lifetime.
constexpr ImWchar glyph_ranges[] = {
    0x0020, 0x02FF,  // Basic Latin, Latin-1, Latin Extended-A and -B, IPA, spacing modifiers
    0x0370, 0x052F,  // Greek, Cyrillic and its supplement
    0x1E00, 0x1EFF,  // Latin Extended Additional (Vietnamese, Welsh)
    0x2000, 0x23FF,  // punctuation, currency, letterlike, number forms, arrows, maths, technical
    0x2460, 0x27BF,  // enclosed alphanumerics, boxes, blocks, shapes, symbols, dingbats
    0x2B00, 0x2BFF,  // more arrows and symbols (stars, squares)
    0xFFFD, 0xFFFD,  // the replacement character, which Dear ImGui draws for what is missing
    0,
};

struct CustomGlyph {
  char32_t source;  // the character in the text
  ImWchar target;   // its private-use stand-in in the atlas
  const char* source_utf8;
  const char* target_utf8;
};

constexpr CustomGlyph custom_glyphs[] = {
    {0x1F319, static_cast<ImWchar>(moon_glyph), "\xF0\x9F\x8C\x99", "\xEE\x80\x80"},
    {0x1F4BB, static_cast<ImWchar>(computer_glyph), "\xF0\x9F\x92\xBB", "\xEE\x80\x81"},
};

// --- fontconfig ---------------------------------------------------------------------------------

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

struct ConfigDeleter {
  void operator()(FcConfig* config) const { FcConfigDestroy(config); }
};
using Config = std::unique_ptr<FcConfig, ConfigDeleter>;

bool has_family(FcPattern* match, const char* family) {
  FcChar8* value = nullptr;
  for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(value, reinterpret_cast<const FcChar8*>(family)) == 0) return true;
  }
  return false;
}

// fontconfig always answers with its best match, which is some other family when the one asked
// for is not installed; that answer is refused.
std::optional<FontFile> find_family(FcConfig* config, const char* family) {
  Pattern pattern(FcPatternCreate());
  if (!pattern) return std::nullopt;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  FcResult result = FcResultNoMatch;
  Pattern match(FcFontMatch(config, pattern.get(), &result));
  if (!match || result != FcResultMatch || !has_family(match.get(), family)) return std::nullopt;
  FcBool outline = FcTrue;
  if (FcPatternGetBool(match.get(), FC_OUTLINE, 0, &outline) == FcResultMatch && !outline) {
    return std::nullopt;  // a bitmap strike cannot be drawn at any scale
  }
  FcChar8* file = nullptr;
  if (FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  int index = 0;
  FcPatternGetInteger(match.get(), FC_INDEX, 0, &index);
  return FontFile{reinterpret_cast<const char*>(file), index};
}

// --- FreeType -----------------------------------------------------------------------------------

struct LibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
using Library = std::unique_ptr<std::remove_pointer_t<FT_Library>, LibraryDeleter>;

struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using Face = std::unique_ptr<std::remove_pointer_t<FT_Face>, FaceDeleter>;

Library open_library() {
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return nullptr;
  return Library(library);
}

Face open_face(FT_Library library, const FontFile& file) {
  FT_Face face = nullptr;
  if (library == nullptr || FT_New_Face(library, file.path.c_str(), file.index, &face) != 0) {
    return nullptr;
  }
  return Face(face);
}

// A glyph's coverage, one byte a pixel, with its place relative to the pen on the baseline.
struct GlyphBitmap {
  int width = 0, height = 0;
  int left = 0, top = 0;  // from the pen to the bitmap's left edge; from the baseline up to its top
  float advance = 0.0f;
  std::vector<unsigned char> coverage;
};

// Sized as Dear ImGui's FreeType builder sizes a face (the pixel size spans ascender to
// descender), so a stand-in matches the glyphs merged from the same font.
bool set_pixel_height(FT_Face face, float size_pixels) {
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
  request.height = static_cast<FT_Long>(std::lround(size_pixels)) * 64;
  return FT_Request_Size(face, &request) == 0;
}

std::optional<GlyphBitmap> rasterise(FT_Face face, char32_t character) {
  const FT_UInt index = FT_Get_Char_Index(face, character);
  if (index == 0) return std::nullopt;
  if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) return std::nullopt;
  FT_GlyphSlot slot = face->glyph;
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return std::nullopt;
  const FT_Bitmap& bitmap = slot->bitmap;
  const bool gray = bitmap.pixel_mode == FT_PIXEL_MODE_GRAY;
  const bool mono = bitmap.pixel_mode == FT_PIXEL_MODE_MONO;
  if ((!gray && !mono) || bitmap.width == 0 || bitmap.rows == 0 || bitmap.pitch <= 0 ||
      bitmap.width > 0xFFFF || bitmap.rows > 0xFFFF) {
    return std::nullopt;
  }
  GlyphBitmap glyph;
  glyph.width = static_cast<int>(bitmap.width);
  glyph.height = static_cast<int>(bitmap.rows);
  glyph.left = slot->bitmap_left;
  glyph.top = slot->bitmap_top;
  glyph.advance = std::round(static_cast<float>(slot->advance.x) / 64.0f);
  glyph.coverage.resize(static_cast<size_t>(glyph.width) * static_cast<size_t>(glyph.height));
  for (int y = 0; y < glyph.height; ++y) {
    const unsigned char* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    for (int x = 0; x < glyph.width; ++x) {
      const unsigned char value = gray ? row[x] : ((row[x / 8] >> (7 - x % 8)) & 1) ? 255 : 0;
      glyph.coverage[static_cast<size_t>(y) * glyph.width + x] = value;
    }
  }
  return glyph;
}

// --- the atlas ----------------------------------------------------------------------------------

struct ImGuiMemoryDeleter {
  void operator()(void* data) const { ImGui::MemFree(data); }
};
using ImGuiBuffer = std::unique_ptr<void, ImGuiMemoryDeleter>;

struct FontData {
  ImGuiBuffer bytes;
  int size = 0;
};

// Read into Dear ImGui's own memory, which the atlas takes over and frees with its allocator.
std::optional<FontData> read_font(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size <= 0 || size > largest_font_file) return std::nullopt;
  FontData data{ImGuiBuffer(ImGui::MemAlloc(static_cast<size_t>(size))), static_cast<int>(size)};
  in.seekg(0);
  if (!data.bytes || !in.read(static_cast<char*>(data.bytes.get()), size)) return std::nullopt;
  return data;
}

ImFont* add_font(ImFontAtlas& atlas, FontData data, ImFontConfig config,
                 const ImWchar* ranges = glyph_ranges) {
  config.FontDataOwnedByAtlas = true;
  ImFont* font =
      atlas.AddFontFromMemoryTTF(data.bytes.get(), data.size, config.SizePixels, &config, ranges);
  if (font != nullptr) data.bytes.release();
  return font;
}

void set_name(ImFontConfig& config, const std::string& name) {
  const size_t length = std::min(name.size(), sizeof(config.Name) - 1);
  std::memcpy(config.Name, name.data(), length);
  config.Name[length] = '\0';
}

struct PendingGlyph {
  int rect = 0;
  ImWchar target = 0;
  std::optional<GlyphBitmap> bitmap;
};

// Before the build: a rectangle for each stand-in, the size of its glyph in `symbols` (or an empty
// space's width when that font lacks it, so the text around it keeps its shape).
std::vector<PendingGlyph> reserve_custom_glyphs(ImFontAtlas& atlas, ImFont* font, FT_Face symbols,
                                                float size_pixels) {
  std::vector<PendingGlyph> pending;
  const bool sized = symbols != nullptr && set_pixel_height(symbols, size_pixels);
  for (const CustomGlyph& glyph : custom_glyphs) {
    PendingGlyph entry;
    entry.target = glyph.target;
    if (sized) entry.bitmap = rasterise(symbols, glyph.source);
    if (entry.bitmap) {
      const GlyphBitmap& bitmap = *entry.bitmap;
      entry.rect = atlas.AddCustomRectFontGlyph(font, glyph.target, bitmap.width, bitmap.height,
                                                bitmap.advance, ImVec2(bitmap.left, 0.0f));
    } else {
      entry.rect =
          atlas.AddCustomRectFontGlyph(font, glyph.target, 1, 1, std::round(size_pixels / 2.0f));
    }
    pending.push_back(std::move(entry));
  }
  return pending;
}

// After the build: the coverage goes into the texture's alpha (white in RGBA), so the glyphs take
// the text's colour, and each is lowered onto the baseline, which is only known now.
void fill_custom_glyphs(ImFontAtlas& atlas, ImFont* font,
                        const std::vector<PendingGlyph>& pending) {
  const float baseline = std::round(font->Ascent);
  for (const PendingGlyph& entry : pending) {
    if (!entry.bitmap) continue;
    const ImFontAtlasCustomRect* rect = atlas.GetCustomRectByIndex(entry.rect);
    if (!rect->IsPacked()) continue;
    const GlyphBitmap& bitmap = *entry.bitmap;
    for (int y = 0; y < bitmap.height; ++y) {
      const size_t texture_row = static_cast<size_t>(rect->Y + y) * atlas.TexWidth + rect->X;
      for (int x = 0; x < bitmap.width; ++x) {
        const unsigned char alpha = bitmap.coverage[static_cast<size_t>(y) * bitmap.width + x];
        if (atlas.TexPixelsAlpha8 != nullptr) atlas.TexPixelsAlpha8[texture_row + x] = alpha;
        if (atlas.TexPixelsRGBA32 != nullptr) {
          atlas.TexPixelsRGBA32[texture_row + x] = IM_COL32(255, 255, 255, alpha);
        }
      }
    }
    for (ImFontGlyph& glyph : font->Glyphs) {
      if (glyph.Codepoint != entry.target) continue;
      glyph.Y0 = baseline - static_cast<float>(bitmap.top);
      glyph.Y1 = glyph.Y0 + static_cast<float>(bitmap.height);
    }
  }
}

FontResult build_fallback(ImFontAtlas& atlas, float scale, std::string why) {
  atlas.Clear();
  atlas.FontBuilderIO = nullptr;
  ImFontConfig config;
  config.SizePixels = std::round(fallback_points * scale);
  atlas.AddFontDefault(&config);
  atlas.Build();
  return FontResult{true, fmt::format("{}; the built-in font at {} px", why, config.SizePixels)};
}

// A display that reports no usable scale gets the plain size.
float usable_scale(float scale) {
  return std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
}

}  // namespace

FontFiles find_fonts() {
  // A configuration of our own rather than fontconfig's process-wide one, which is never freed;
  // it also sees fonts installed since the last look.
  Config config(FcInitLoadConfigAndFonts());
  if (!config) return {};
  return FontFiles{find_family(config.get(), "DejaVu Sans"), find_family(config.get(), "Symbola")};
}

FontResult build_fonts(ImFontAtlas& atlas, float scale) {
  return build_fonts(atlas, scale, find_fonts());
}

FontResult build_fonts(ImFontAtlas& atlas, float scale, const FontFiles& files) {
  scale = usable_scale(scale);
  const float size_pixels = std::round(text_points * scale);
  Library library = open_library();
  // A file that FreeType cannot open counts as missing, before the atlas ever sees it.
  Face text_face = files.text ? open_face(library.get(), *files.text) : nullptr;
  Face symbol_face = files.symbols ? open_face(library.get(), *files.symbols) : nullptr;
  std::optional<FontData> text_data = text_face ? read_font(files.text->path) : std::nullopt;
  std::optional<FontData> symbol_data = symbol_face ? read_font(files.symbols->path) : std::nullopt;
  if (!symbol_data) symbol_face.reset();
  if (!text_data && !symbol_data) {
    return build_fallback(atlas, scale, "neither DejaVu Sans nor Symbola could be loaded");
  }

  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = 0;

  // Without DejaVu Sans, Symbola carries the text alone.
  const bool text_is_main = text_data.has_value();
  const FontFile& main_file = text_is_main ? *files.text : *files.symbols;
  ImFontConfig main_config;
  main_config.SizePixels = size_pixels;
  main_config.FontNo = main_file.index;
  set_name(main_config,
           fmt::format("{}, {} px", text_is_main ? "DejaVu Sans" : "Symbola", size_pixels));
  ImFont* font = add_font(atlas, std::move(text_is_main ? *text_data : *symbol_data), main_config);
  if (font == nullptr) return build_fallback(atlas, scale, "the main font could not be added");
  std::string description = fmt::format(
      "{} ({}) at {} px", text_is_main ? "DejaVu Sans" : "Symbola", main_file.path, size_pixels);

  if (text_is_main && symbol_data) {
    ImFontConfig merge_config;
    merge_config.SizePixels = size_pixels;
    merge_config.FontNo = files.symbols->index;
    merge_config.MergeMode = true;  // fills only the characters DejaVu Sans lacks
    set_name(merge_config, fmt::format("Symbola, {} px", size_pixels));
    if (add_font(atlas, std::move(*symbol_data), merge_config) != nullptr) {
      description += fmt::format(" with Symbola ({})", files.symbols->path);
    }
  } else if (text_is_main) {
    description += " without Symbola";
  }

  ImFont* heading = nullptr;
  if (text_is_main) {
    if (auto heading_data = read_font(files.text->path)) {
      ImFontConfig heading_config;
      heading_config.SizePixels = std::round(heading_points * scale);
      heading_config.FontNo = files.text->index;
      set_name(heading_config, fmt::format("DejaVu Sans, {} px", heading_config.SizePixels));
      heading = add_font(atlas, std::move(*heading_data), heading_config, heading_ranges);
    }
  }

  const std::vector<PendingGlyph> pending =
      reserve_custom_glyphs(atlas, font, symbol_face.get(), size_pixels);
  if (!atlas.Build()) {
    return build_fallback(atlas, scale, fmt::format("{} could not be built", description));
  }
  fill_custom_glyphs(atlas, font, pending);
  description += fmt::format(", atlas {}x{}", atlas.TexWidth, atlas.TexHeight);
  return FontResult{false, std::move(description), heading};
}

bool has_custom_glyphs(std::string_view utf8) {
  // Every stand-in replaces a 4-byte sequence, and only those begin with 0xF0..0xF4; ordinary text
  // is ruled out by one memchr-speed scan for the lead byte they share.
  for (size_t at = utf8.find('\xF0'); at != std::string_view::npos;
       at = utf8.find('\xF0', at + 1)) {
    for (const CustomGlyph& glyph : custom_glyphs) {
      if (utf8.substr(at, 4) == glyph.source_utf8) return true;
    }
  }
  return false;
}

std::string with_custom_glyphs(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t copied = 0;
  // A lead byte 0xF0 never occurs inside another sequence, so a match here is a whole character
  // whatever precedes it, valid or not.
  for (size_t at = utf8.find('\xF0'); at != std::string_view::npos;
       at = utf8.find('\xF0', at + 1)) {
    for (const CustomGlyph& glyph : custom_glyphs) {
      if (utf8.substr(at, 4) != glyph.source_utf8) continue;
      out.append(utf8.substr(copied, at - copied));
      out.append(glyph.target_utf8);
      copied = at + 4;
      at += 3;
      break;
    }
  }
  out.append(utf8.substr(copied));
  return out;
}

}  // namespace vesper::ui
