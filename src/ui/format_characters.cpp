/*
 * Decides, from a character and its two neighbours, whether it would go unseen in a text, and
 * builds marks, hover texts and filtered strings on that verdict. The scanners for names and
 * notices decode UTF-8 one character at a time, peek at the next, remember the last and hand all
 * three to format_mark, so they agree on what counts. The override functions stand apart: they
 * look for just two code points, whatever surrounds them. Nothing is kept between calls; the one
 * shared piece is a constant table.
 */
#include "src/ui/format_characters.hpp"

#include <fmt/format.h>
#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "src/ui/utf8.hpp"

namespace vesper::ui {
namespace {

// `mark` is the short text drawn in place of the character, `name` the long one for the hover
// text. Marks need not be unique: the four Hangul fillers share "HF", and only code point and name
// tell them apart.
struct Known {
  char32_t c;
  const char* mark;
  const char* name;
};
// The ones a reader may meet in a name, by the abbreviations Unicode's charts draw in their
// dashed boxes.
constexpr std::array<Known, 32> known{{
    {0x00AD, "SHY", "SOFT HYPHEN"},
    {0x061C, "ALM", "ARABIC LETTER MARK"},
    {0x115F, "HF", "HANGUL CHOSEONG FILLER"},
    {0x1160, "HF", "HANGUL JUNGSEONG FILLER"},
    {0x180E, "MVS", "MONGOLIAN VOWEL SEPARATOR"},
    {0x200B, "ZWSP", "ZERO WIDTH SPACE"},
    {0x200C, "ZWNJ", "ZERO WIDTH NON-JOINER"},
    {0x200D, "ZWJ", "ZERO WIDTH JOINER"},
    {0x200E, "LRM", "LEFT-TO-RIGHT MARK"},
    {0x200F, "RLM", "RIGHT-TO-LEFT MARK"},
    {0x2028, "LSEP", "LINE SEPARATOR"},
    {0x2029, "PSEP", "PARAGRAPH SEPARATOR"},
    {0x202A, "LRE", "LEFT-TO-RIGHT EMBEDDING"},
    {0x202B, "RLE", "RIGHT-TO-LEFT EMBEDDING"},
    {0x202C, "PDF", "POP DIRECTIONAL FORMATTING"},
    {0x202D, "LRO", "LEFT-TO-RIGHT OVERRIDE"},
    {0x202E, "RLO", "RIGHT-TO-LEFT OVERRIDE"},
    {0x2060, "WJ", "WORD JOINER"},
    {0x2061, "FA", "FUNCTION APPLICATION"},
    {0x2062, "IT", "INVISIBLE TIMES"},
    {0x2063, "IS", "INVISIBLE SEPARATOR"},
    {0x2064, "IP", "INVISIBLE PLUS"},
    {0x2066, "LRI", "LEFT-TO-RIGHT ISOLATE"},
    {0x2067, "RLI", "RIGHT-TO-LEFT ISOLATE"},
    {0x2068, "FSI", "FIRST STRONG ISOLATE"},
    {0x2069, "PDI", "POP DIRECTIONAL ISOLATE"},
    {0x3164, "HF", "HANGUL FILLER"},
    {0xFEFF, "ZWNBSP", "ZERO WIDTH NO-BREAK SPACE"},
    {0xFFA0, "HF", "HALFWIDTH HANGUL FILLER"},
    {0xFFF9, "IAA", "INTERLINEAR ANNOTATION ANCHOR"},
    {0xFFFA, "IAS", "INTERLINEAR ANNOTATION SEPARATOR"},
    {0xFFFB, "IAT", "INTERLINEAR ANNOTATION TERMINATOR"},
}};

// Binary search, so the table has to stay sorted by code point; an entry out of order could make
// lookups miss it or others. Null when `c` has no entry.
const Known* known_of(char32_t c) {
  const auto found = std::lower_bound(known.begin(), known.end(), c,
                                      [](const Known& k, char32_t v) { return k.c < v; });
  return found != known.end() && found->c == c ? &*found : nullptr;
}

// Format characters that draw a sign of their own (the Arabic number signs and their kin, which
// stand before the digits they span).
bool shows_itself(char32_t c) {
  return (c >= 0x0600 && c <= 0x0605) || c == 0x06DD || c == 0x070F || c == 0x0890 || c == 0x0891 ||
         c == 0x08E2 || c == 0x110BD || c == 0x110CD;
}

// Goes by block, not by emoji property: U+2695, the sign that ends the health worker sequence
// U+1F469 U+200D U+2695, counts because it lies within U+2600 to U+27BF.
bool is_emoji_like(char32_t c) {
  return c >= 0x1F000 || (c >= 0x2600 && c <= 0x27BF) || (c >= 0x2B00 && c <= 0x2BFF) ||
         c == 0x00A9 || c == 0x00AE || c == 0x203C || c == 0x2049;
}

// Arabic, Syriac, Thaana, N'Ko and the Indic scripts, whose letters a joiner or non-joiner shapes.
bool joins_letters(char32_t c) {
  // The last three ranges take in Myanmar, Khmer and the blocks from Phags-pa to Devanagari
  // Extended.
  return (c >= 0x0600 && c <= 0x0DFF) || (c >= 0x1000 && c <= 0x109F) ||
         (c >= 0x1780 && c <= 0x17FF) || (c >= 0xA840 && c <= 0xA8FF);
}

// The cancel tag U+E007F is included. U+E0001 is not, so format_mark gives it a mark even after a
// flag.
bool is_tag(char32_t c) {
  return c >= 0xE0020 && c <= 0xE007F;
}

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::optional<std::string> format_mark(char32_t c, char32_t before, char32_t after) {
  if (c < 0x80 && !is_control(c)) return std::nullopt;
  // Only `after` is tested for emoji, so a joiner that follows the variation selector passes too,
  // as in U+2764 U+FE0F U+200D U+1F525. Between Latin letters neither test holds and the table
  // below yields "ZWJ".
  if (c == 0x200C || c == 0x200D) {
    // An emoji sequence, or letters of a script that joins them: what the character is for.
    if (is_emoji_like(after) || (joins_letters(before) && joins_letters(after))) {
      return std::nullopt;
    }
  }
  // A flag's tags (U+1F3F4, then the tags of its region, then the cancel tag) draw one flag.
  if (is_tag(c) && (before == 0x1F3F4 || is_tag(before))) return std::nullopt;
  // The table comes before the category test because some of its entries are not of category Cf:
  // the Hangul fillers are letters to Unicode, and U+2028 and U+2029 are separators.
  if (const Known* k = known_of(c)) return std::string(k->mark);
  // At least four digits: a tab gives "U+0009".
  if (is_control(c)) return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
  const auto category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  if (category == UTF8PROC_CATEGORY_CF && !shows_itself(c)) {
    return fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
  }
  return std::nullopt;
}

std::string format_character_name(char32_t c) {
  const std::string code = fmt::format("U+{:04X}", static_cast<std::uint32_t>(c));
  if (const Known* k = known_of(c)) return code + " " + k->name;
  return code;
}

// The pieces adjoin and cover the whole name. For "a", U+202E, "b" they are bytes 0 to 1 as text,
// 1 to 4 as "RLO" and 4 to 5 as text. Offsets are 32 bits wide, so the name must be shorter than 4
// GiB.
std::vector<NamePiece> name_pieces(std::string_view name) {
  std::vector<NamePiece> pieces;
  char32_t before = 0;
  std::size_t text_from = 0;
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t begin = at;
    const char32_t c = next_character(name, at);
    char32_t after = 0;
    if (at < name.size()) {
      // Decoding moves the position it is given, so the look ahead works on a copy.
      std::size_t peek = at;
      after = next_character(name, peek);
    }
    auto mark = format_mark(c, before, after);
    before = c;
    if (!mark) continue;
    if (begin > text_from) {
      pieces.push_back(
          {static_cast<std::uint32_t>(text_from), static_cast<std::uint32_t>(begin), {}});
    }
    pieces.push_back(
        {static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(at), std::move(*mark)});
    text_from = at;
  }
  // An empty name still yields one empty text piece, so the result is never empty; a name that
  // ends in a mark gets no empty piece after it.
  if (name.size() > text_from || pieces.empty()) {
    pieces.push_back(
        {static_cast<std::uint32_t>(text_from), static_cast<std::uint32_t>(name.size()), {}});
  }
  return pieces;
}

bool has_format_marks(std::string_view name) {
  char32_t before = 0;
  for (std::size_t at = 0; at < name.size();) {
    const auto byte = static_cast<unsigned char>(name[at]);
    if (byte >= 0x20 && byte < 0x7F) {
      // Plain ASCII is never marked but still counts as a neighbour. Were it not noted, a
      // non-joiner in U+0628, "a", U+200C, U+0628 would seem to stand between two Arabic letters
      // and go unmarked.
      before = byte;
      ++at;
      continue;
    }
    const char32_t c = next_character(name, at);
    char32_t after = 0;
    if (at < name.size()) {
      std::size_t peek = at;
      after = next_character(name, peek);
    }
    if (format_mark(c, before, after)) return true;
    before = c;
  }
  return false;
}

std::string without_format_characters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  char32_t before = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t begin = at;
    const char32_t c = next_character(text, at);
    char32_t after = 0;
    if (at < text.size()) {
      std::size_t peek = at;
      after = next_character(text, peek);
    }
    // Control characters do get a mark from format_mark, so they have to be exempted here for line
    // breaks and tabs to stay.
    const bool drop = !is_control(c) && format_mark(c, before, after).has_value();
    // Neighbours are those of the original text, so a dropped character is still `before` for the
    // next one.
    before = c;
    if (!drop) out.append(text.substr(begin, at - begin));
  }
  return out;
}

bool has_override(std::string_view text) {
  // U+202D and U+202E are E2 80 AD and E2 80 AE.
  for (std::size_t at = text.find('\xE2'); at != std::string_view::npos;
       at = text.find('\xE2', at + 1)) {
    // In valid UTF-8 the byte E2 only ever begins a character, so a match cannot start in the
    // middle of another one.
    if (at + 2 < text.size() && text[at + 1] == '\x80' &&
        (text[at + 2] == '\xAD' || text[at + 2] == '\xAE')) {
      return true;
    }
  }
  return false;
}

std::vector<OverrideAt> overrides_in(std::string_view text, std::size_t most) {
  std::vector<OverrideAt> found;
  std::size_t character = 0;
  for (std::size_t at = 0; at < text.size() && found.size() < most;) {
    // Counted before decoding, so positions start at 1, and in code points, not bytes: in "ab"
    // followed by U+202E the override is character 3. The scan ends as soon as `most` are found.
    ++character;
    const char32_t c = next_character(text, at);
    if (c == 0x202D || c == 0x202E) found.push_back({character, c});
  }
  return found;
}

std::string describe_overrides(const std::vector<OverrideAt>& found) {
  std::string out;
  for (const OverrideAt& one : found) {
    // The break goes between entries, so the text has no trailing newline and is empty when
    // nothing was found.
    if (!out.empty()) out += '\n';
    fmt::format_to(std::back_inserter(out),
                   "{} at character {} (what follows it on its line reads reversed)",
                   format_character_name(one.control), one.character);
  }
  return out;
}

}  // namespace vesper::ui
