// The characters a name shows as marks instead of obeying, what a desktop notice leaves out, and
// the overrides a message's line points out.

#include "src/ui/format_characters.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesper::ui {
namespace {

// A name with each mark written as [ABBR], as a reader sees it.
std::string as_seen(std::string_view name) {
  std::string out;
  for (const NamePiece& piece : name_pieces(name)) {
    if (piece.mark.empty()) {
      out.append(name.substr(piece.begin, piece.end - piece.begin));
    } else {
      out += "[" + piece.mark + "]";
    }
  }
  return out;
}

TEST(FormatCharacters, ANameShowsItsDirectionControlsAndInvisibleCharactersAsMarks) {
  struct Case {
    const char* name;
    const char* seen;
  };
  const Case cases[] = {
      {"@alice", "@alice"},
      {"@\u202Eecila", "@[RLO]ecila"},
      {"a\u200Eb\u200Fc\u061Cd", "a[LRM]b[RLM]c[ALM]d"},
      {"\u202A\u202B\u202C\u202D", "[LRE][RLE][PDF][LRO]"},
      {"\u2066x\u2067y\u2068z\u2069", "[LRI]x[RLI]y[FSI]z[PDI]"},
      {"b\u200Bob", "b[ZWSP]ob"},
      {"bo\u00ADb", "bo[SHY]b"},
      {"\uFEFFbob", "[ZWNBSP]bob"},
      {"bob\u2060", "bob[WJ]"},
      {"a\u3164b", "a[HF]b"},
      {"line\nbreak\ttab", "line[U+000A]break[U+0009]tab"},
      {"\u2028", "[LSEP]"},
      {"x\U000E0041y", "x[U+E0041]y"},  // a tag outside a flag
      // What a joiner or a tag is for stays as it is.
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"\U0001F3F3\uFE0F\u200D\U0001F308", "\U0001F3F3\uFE0F\u200D\U0001F308"},
      {"\u0645\u200C\u0627", "\u0645\u200C\u0627"},
      {"\u0915\u094D\u200D\u0937", "\u0915\u094D\u200D\u0937"},
      {"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F",
       "\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"},
      {"a\u200Db", "a[ZWJ]b"},  // joins nothing
      // Signs that show themselves, and letters of every direction.
      {"\u0600\u0661", "\u0600\u0661"},
      {"\u05D3\u05E0\u05D4", "\u05D3\u05E0\u05D4"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(as_seen(c.name), c.seen) << c.name;
    EXPECT_EQ(has_format_marks(c.name), std::string(c.name) != c.seen) << c.name;
  }
}

TEST(FormatCharacters, ANoticeLeavesOutWhatANameWouldMarkButKeepsItsLines) {
  EXPECT_EQ(without_format_characters("my iban: \u202E0987654321"), "my iban: 0987654321");
  EXPECT_EQ(without_format_characters("@\u202Eecila"), "@ecila");
  EXPECT_EQ(without_format_characters("one\ntwo\u2066\u2069"), "one\ntwo");
  EXPECT_EQ(without_format_characters("\U0001F468\u200D\U0001F469"), "\U0001F468\u200D\U0001F469");
}

TEST(FormatCharacters, OverridesAreFoundByCharacterAndNamed) {
  EXPECT_FALSE(has_override("plain \u202B text"));
  EXPECT_TRUE(has_override("my iban: \u202E0987654321"));
  EXPECT_TRUE(has_override("\u202Dx"));
  const auto found = overrides_in("my iban: \u202E0987654321 \u00E9\u202D!");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].character, 10u);
  EXPECT_EQ(found[0].control, U'\u202E');
  EXPECT_EQ(found[1].character, 23u);
  EXPECT_EQ(describe_overrides(found),
            "U+202E RIGHT-TO-LEFT OVERRIDE at character 10 (what follows it on its line reads "
            "reversed)\nU+202D LEFT-TO-RIGHT OVERRIDE at character 23 (what follows it on its "
            "line reads reversed)");
  EXPECT_EQ(overrides_in(std::string(20, '\xE2') + "\u202E").size(), 1u);
}

}  // namespace
}  // namespace vesper::ui
