/*
 * Checks which face of a font set draws a character. The tests that build from the system need its
 * fonts installed: DejaVu Sans as main face and, for the first test, CJK and colour emoji faces
 * too. A coverage comes from the system or from a list of files; face_for then gives an index into
 * faces(), or nothing when no face has the character. The second test takes the main face's path
 * from a system coverage and builds a smaller one from it alone. The last test needs no fonts, as
 * it checks two free predicates.
 */
#include "src/ui/font_coverage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "src/ui/utf8.hpp"

namespace vesper::ui {
namespace {

// The characters of the text that must reach every member of a room intact, and show.
const std::string world_text =
    "\U0001F600 \u65E5\u672C\u8A9E \uD55C\uAD6D\uC5B4 \u0645\u0631\u062D\u0628\u0627 "
    "\u05E9\u05DC\u05D5\u05DD \u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \u00F1 "
    "\U0001F1EB\U0001F1F7 \U0001F44D\U0001F3FD";

// Gives "(none)" for a character without a face, so a failed comparison prints a readable name
// instead of reading an empty optional.
std::string family_for(const FontCoverage& coverage, char32_t c) {
  const auto face = coverage.face_for(c);
  return face ? coverage.faces()[*face].family : "(none)";
}

TEST(FontCoverage, TheSystemFontsDrawEveryScriptOfTheWorldText) {
  const FontCoverage coverage = FontCoverage::system();
  ASSERT_TRUE(coverage.has_main());
  EXPECT_EQ(coverage.faces().front().family, "DejaVu Sans");
  // next_character moves `at` past the character it decodes, so the loop has no step of its own.
  for (std::size_t at = 0; at < world_text.size();) {
    const char32_t c = next_character(world_text, at);
    EXPECT_TRUE(coverage.face_for(c)) << std::hex << static_cast<unsigned>(c);
  }
  // Hebrew, Arabic and the Arabic presentation forms come from the main face.
  for (const char32_t c : {U'\u05E9', U'\u0645', U'\uFEE3', U'\uFEFB', U'\u00F1', U'\u2600'}) {
    EXPECT_EQ(family_for(coverage, c), "DejaVu Sans") << std::hex << static_cast<unsigned>(c);
  }
  for (const char32_t c : {U'\u65E5', U'\uD55C', U'\u3042'}) {
    EXPECT_NE(family_for(coverage, c).find("CJK"), std::string::npos) << family_for(coverage, c);
  }
  // Emoji in colour, even those the main face draws in black and white.
  for (const char32_t c : {U'\U0001F600', U'\U0001F1EB', U'\U0001F3FD', U'\U0001F319'}) {
    const auto face = coverage.face_for(c);
    ASSERT_TRUE(face);
    EXPECT_TRUE(coverage.faces()[*face].colour) << coverage.faces()[*face].family;
  }
  EXPECT_TRUE(coverage.missing_scripts().empty())
      << ::testing::PrintToString(coverage.missing_scripts());
}

TEST(FontCoverage, WithOnlyTheMainFaceTheScriptsItLacksAreNamed) {
  const FontCoverage system = FontCoverage::system();
  ASSERT_TRUE(system.has_main());
  const FontCoverage coverage = FontCoverage::of_files({system.faces().front().file.path});
  ASSERT_EQ(coverage.faces().size(), 1u);
  EXPECT_TRUE(coverage.has_main());
  // Index 0 is the one face loaded; the two characters after it get no index at all, not a
  // substitute face.
  EXPECT_EQ(coverage.face_for(U'\u05E9'), 0u);
  EXPECT_EQ(coverage.face_for(U'\U0001F1EB'), std::nullopt);
  EXPECT_EQ(coverage.face_for(U'\u65E5'), std::nullopt);
  const auto missing = coverage.missing_scripts();
  for (const char* script : {"Han", "Kana", "Hangul", "Devanagari"}) {
    EXPECT_NE(std::find(missing.begin(), missing.end(), script), missing.end()) << script;
  }
  for (const char* script : {"Latin", "Greek", "Cyrillic", "Hebrew", "Arabic"}) {
    EXPECT_EQ(std::find(missing.begin(), missing.end(), script), missing.end()) << script;
  }
}

TEST(FontCoverage, NoFontsDrawNothing) {
  // A path that cannot be opened adds no face and does not throw.
  const FontCoverage coverage = FontCoverage::of_files({"/nonexistent/DejaVuSans.ttf"});
  EXPECT_TRUE(coverage.faces().empty());
  EXPECT_FALSE(coverage.has_main());
  EXPECT_EQ(coverage.face_for('a'), std::nullopt);
  EXPECT_EQ(coverage.missing_scripts().front(), "Latin");
}

TEST(FontCoverage, JoinersAndSelectorsAreIgnorableEmojiAreNot) {
  // A joiner, a variation selector, a direction isolate, the byte order mark and a tag letter:
  // none has a shape of its own.
  for (const char32_t c : {U'\u200D', U'\uFE0F', U'\u2067', U'\uFEFF', U'\U000E0067'}) {
    EXPECT_TRUE(is_default_ignorable(c)) << std::hex << static_cast<unsigned>(c);
  }
  for (const char32_t c : {U'a', U' ', U'\u0645', U'\U0001F600'}) {
    EXPECT_FALSE(is_default_ignorable(c)) << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_TRUE(is_emoji(U'\U0001F44D'));
  EXPECT_FALSE(is_emoji(U'\u2600'));  // the theme's sun stays in the text's colour
}

}  // namespace
}  // namespace vesper::ui
