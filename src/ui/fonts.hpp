#pragma once
// The window's fonts: DejaVu Sans with Symbola merged in for what it lacks, found through
// fontconfig and rasterised with FreeType at the display's scale, plus the two characters above
// U+FFFF that the labels use (this Dear ImGui build holds 16-bit characters only) as custom glyphs
// at private-use code points.

#include <optional>
#include <string>
#include <string_view>

struct ImFontAtlas;
struct ImFont;

namespace vesper::ui {

// Where the private-use stand-ins live in the atlas.
inline constexpr unsigned int moon_glyph = 0xE000;      // for U+1F319
inline constexpr unsigned int computer_glyph = 0xE001;  // for U+1F4BB

struct FontFile {
  std::string path;
  int index = 0;  // the face within a font collection
};

// The system fonts the atlas is made from; either may be missing.
struct FontFiles {
  std::optional<FontFile> text;     // DejaVu Sans
  std::optional<FontFile> symbols;  // Symbola
};

struct FontResult {
  bool fallback = false;      // neither font could be used: Dear ImGui's built-in font stands in
  std::string description;    // which files at which size, for one log line
  ImFont* heading = nullptr;  // larger text for headings; null: headings use the text font
};

// Asks fontconfig for DejaVu Sans and Symbola; a match of another family counts as missing.
FontFiles find_fonts();

// Clears `atlas` and fills it for `scale` pixels per point: 15-point text, the custom glyphs
// filled in. Never between ImGui::NewFrame and ImGui::Render (the atlas is locked then).
FontResult build_fonts(ImFontAtlas& atlas, float scale, const FontFiles& files);
FontResult build_fonts(ImFontAtlas& atlas, float scale);

// Whether `utf8` holds a character that must be rewritten before drawing; a scan for a 4-byte
// sequence, so almost free for ordinary text.
bool has_custom_glyphs(std::string_view utf8);

// `utf8` with U+1F319 and U+1F4BB replaced by their private-use stand-ins; every other byte,
// including invalid sequences, stays as it was.
std::string with_custom_glyphs(std::string_view utf8);

}  // namespace vesper::ui
