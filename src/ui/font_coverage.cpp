/*
 * Ranks the fonts fontconfig knows into a list of faces and answers, for a character, which of
 * them draws it. Each factory loads a configuration into a State, and the constructor then fills
 * the list from it: outline fonts in fontconfig's order, the colour emoji face last. A face's
 * position in that list is the number callers use, so the order must not change once built.
 * Lookups read only character sets, which belong to the patterns State holds.
 */
#include "src/ui/font_coverage.hpp"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <utility>

namespace vesper::ui {
namespace {

constexpr const char* main_family = "DejaVu Sans";

struct Script {
  // Views of literals: missing_scripts hands them out, and they stay valid for the whole run.
  std::string_view name;
  char32_t letter;
};

constexpr Script common_scripts[] = {
    {"Latin", U'a'},           {"Greek", U'\u03A9'},     {"Cyrillic", U'\u0416'},
    {"Armenian", U'\u0561'},   {"Hebrew", U'\u05E9'},    {"Arabic", U'\u0645'},
    {"Devanagari", U'\u0915'}, {"Bengali", U'\u0985'},   {"Tamil", U'\u0BA4'},
    {"Thai", U'\u0E01'},       {"Georgian", U'\u10D0'},  {"Ethiopic", U'\u1200'},
    {"Han", U'\u65E5'},        {"Kana", U'\u3042'},      {"Hangul", U'\uD55C'},
    {"symbols", U'\u2603'},    {"emoji", U'\U0001F600'},
};

bool has_family(FcPattern* pattern, const char* family) {
  FcChar8* value = nullptr;
  // A font may carry several family names, so each is compared, not only the first.
  for (int i = 0; FcPatternGetString(pattern, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
    if (FcStrCmpIgnoreCase(value, reinterpret_cast<const FcChar8*>(family)) == 0) return true;
  }
  return false;
}

bool flag(FcPattern* pattern, const char* name, bool otherwise) {
  FcBool value = otherwise ? FcTrue : FcFalse;
  // A property the pattern lacks takes the caller's default: a font that says nothing of
  // FC_OUTLINE counts as an outline, one that says nothing of FC_COLOR as plain.
  if (FcPatternGetBool(pattern, name, 0, &value) != FcResultMatch) return otherwise;
  return value == FcTrue;
}

struct Candidate {
  FontFace face;
  FcCharSet* charset;  // owned by the pattern it came from
};

// A font without a file or a character set is of no use here and gives nothing; a missing family
// or index falls back to "" or 0. The strings are copied into the face, but the character set is
// only pointed to.
std::optional<Candidate> candidate(FcPattern* pattern) {
  FcChar8* file = nullptr;
  FcCharSet* charset = nullptr;
  if (FcPatternGetString(pattern, FC_FILE, 0, &file) != FcResultMatch) return std::nullopt;
  if (FcPatternGetCharSet(pattern, FC_CHARSET, 0, &charset) != FcResultMatch) return std::nullopt;
  FcChar8* family = nullptr;
  FcPatternGetString(pattern, FC_FAMILY, 0, &family);
  int index = 0;
  FcPatternGetInteger(pattern, FC_INDEX, 0, &index);
  FontFace face{family ? reinterpret_cast<const char*>(family) : "",
                FontFile{reinterpret_cast<const char*>(file), index},
                flag(pattern, FC_COLOR, false)};
  return Candidate{std::move(face), charset};
}

struct PatternDeleter {
  void operator()(FcPattern* pattern) const { FcPatternDestroy(pattern); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

// The fonts fontconfig ranks for `family`, best first; those that add no coverage to the ones
// before them are left out.
Pattern query(FcConfig* config, const char* family, bool colour) {
  // Only the request is built here; the constructor sorts or matches with it. Both substitutions
  // must come before that, as fontconfig expects them to have been applied to the pattern.
  Pattern pattern(FcPatternCreate());
  if (!pattern) return nullptr;
  FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  if (colour) FcPatternAddBool(pattern.get(), FC_COLOR, FcTrue);
  FcConfigSubstitute(config, pattern.get(), FcMatchPattern);
  FcDefaultSubstitute(pattern.get());
  return pattern;
}

}  // namespace

struct FontCoverage::State {
  FcConfig* config = nullptr;
  FcFontSet* ranked = nullptr;
  // Kept because the emoji face's character set lives in it; the other character sets live in
  // `ranked`.
  Pattern emoji_match;
  std::vector<FontFace> faces;
  std::vector<FcCharSet*> charsets;  // one per face
  std::optional<std::size_t> emoji_face;
  bool has_main = false;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    if (ranked) FcFontSetDestroy(ranked);
    emoji_match.reset();
    if (config) FcConfigDestroy(config);
  }

  // The one place that grows both vectors, so that `faces[i]` and `charsets[i]` stay the same
  // font.
  void add(Candidate found) {
    faces.push_back(std::move(found.face));
    charsets.push_back(found.charset);
  }

  bool draws(std::size_t face, char32_t c) const { return FcCharSetHasChar(charsets[face], c); }
};

FontCoverage::FontCoverage(std::unique_ptr<State> state) : state_(std::move(state)) {
  State& s = *state_;
  // Without a configuration the list stays empty, and face_for then finds nothing for any
  // character.
  if (s.config == nullptr) return;
  Pattern wanted = query(s.config, main_family, false);
  FcResult result = FcResultNoMatch;
  // FcTrue has fontconfig drop the fonts that add no character to those ranked before them.
  if (wanted) s.ranked = FcFontSort(s.config, wanted.get(), FcTrue, nullptr, &result);
  if (s.ranked) {
    for (int i = 0; i < s.ranked->nfont; ++i) {
      FcPattern* font = s.ranked->fonts[i];
      // Bitmap strikes cannot be drawn at any size; colour emoji are found below.
      if (!flag(font, FC_OUTLINE, true)) continue;
      if (auto found = candidate(font)) s.add(std::move(*found));
      if (s.faces.size() == 1) s.has_main = has_family(font, main_family);
    }
  }
  // fontconfig's own configuration names the colour emoji font as the family "emoji".
  Pattern emoji = query(s.config, "emoji", true);
  if (emoji) s.emoji_match.reset(FcFontMatch(s.config, emoji.get(), &result));
  // FcFontMatch answers with the closest font even when no emoji font is installed, so the result
  // counts only if it is marked as coloured.
  if (s.emoji_match && result == FcResultMatch && flag(s.emoji_match.get(), FC_COLOR, false)) {
    if (auto found = candidate(s.emoji_match.get())) {
      // Taken before the face is added, so it is the position the face is about to get: after 12
      // ranked faces, 12.
      s.emoji_face = s.faces.size();
      s.add(std::move(*found));
    }
  }
}

FontCoverage FontCoverage::system() {
  auto state = std::make_unique<State>();
  // A configuration of our own rather than fontconfig's process-wide one, which is never freed;
  // it also sees fonts installed since the last look.
  state->config = FcInitLoadConfigAndFonts();
  return FontCoverage(std::move(state));
}

FontCoverage FontCoverage::of_files(const std::vector<std::string>& paths) {
  auto state = std::make_unique<State>();
  // Starts with no fonts at all, so nothing installed on the system gets in. A path that cannot be
  // added is passed over.
  state->config = FcConfigCreate();
  if (state->config) {
    for (const std::string& path : paths) {
      FcConfigAppFontAddFile(state->config, reinterpret_cast<const FcChar8*>(path.c_str()));
    }
  }
  return FontCoverage(std::move(state));
}

// A moved-from object has no State, which the queries read without a check: it may only be
// assigned to or destroyed.
FontCoverage::FontCoverage(FontCoverage&&) noexcept = default;
FontCoverage& FontCoverage::operator=(FontCoverage&&) noexcept = default;
FontCoverage::~FontCoverage() = default;

const std::vector<FontFace>& FontCoverage::faces() const {
  return state_->faces;
}

bool FontCoverage::has_main() const {
  return state_->has_main;
}

// Three passes: an emoji goes to the colour face if that draws it, then the other faces are tried
// in rank order, then the colour face for what nothing else has. U+1F600 is thus settled in the
// first, while U+2603, outside is_emoji's range, reaches the colour face only in the last.
std::optional<std::size_t> FontCoverage::face_for(char32_t c) const {
  const State& s = *state_;
  if (s.emoji_face && is_emoji(c) && s.draws(*s.emoji_face, c)) return s.emoji_face;
  for (std::size_t face = 0; face < s.faces.size(); ++face) {
    // An empty optional equals no position, so without an emoji face none is skipped.
    if (face != s.emoji_face && s.draws(face, c)) return face;
  }
  if (s.emoji_face && s.draws(*s.emoji_face, c)) return s.emoji_face;
  return std::nullopt;
}

bool FontCoverage::draws(std::size_t face, char32_t c) const {
  // The bound is checked here because State::draws indexes without a check.
  return face < state_->faces.size() && state_->draws(face, c);
}

std::optional<std::size_t> FontCoverage::colour_face() const {
  return state_->emoji_face;
}

std::vector<std::string_view> FontCoverage::missing_scripts() const {
  std::vector<std::string_view> missing;
  for (const Script& script : common_scripts) {
    if (!face_for(script.letter)) missing.push_back(script.name);
  }
  return missing;
}

// FontShaping::face_for passes over these when it asks whether a face draws a whole cluster, so a
// font lacking a joiner or a selector is not given up for that.
bool is_default_ignorable(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 ||
         c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
         (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

bool is_emoji(char32_t c) {
  // Mahjong and domino tiles, playing cards, regional indicators, the pictographs, emoticons,
  // transport and map symbols, skin tones and the supplemental pictographs.
  return c >= 0x1F000 && c <= 0x1FAFF;
}

}  // namespace vesper::ui
