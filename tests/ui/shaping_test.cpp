// Shaping with the system's faces, checked against what HarfBuzz itself does with them: Indic
// conjuncts, emoji sequences drawn by Noto Color Emoji's own ligatures, Arabic joined, and lines
// laid out in display order from those runs.

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "src/ui/fonts.hpp"
#include "src/ui/text_lines.hpp"
#include "src/ui/utf8.hpp"

namespace vesper::ui {
namespace {

// The window's fonts built into a Dear ImGui context without a renderer.
class Shaping : public ::testing::Test {
 protected:
  Shaping() : context_(ImGui::CreateContext()), fonts_(FontCoverage::system()) {
    ImGui::GetIO().IniFilename = nullptr;
    const FontResult result = fonts_.build(*ImGui::GetIO().Fonts, 1.0f, text_, headings_);
    EXPECT_FALSE(result.fallback) << result.description;
  }
  ~Shaping() override { ImGui::DestroyContext(context_); }

  FontShaping& font() { return *fonts_.shaping(ImGui::GetIO().Fonts->Fonts[0]); }

  std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count)
      next_character(text, at);
    return count;
  }

  std::vector<char32_t> decoded(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t at = 0; at < text.size();)
      out.push_back(next_character(text, at));
    return out;
  }

  // The run shaped in the face its first cluster is drawn in, as the line layout shapes it.
  const ShapedRun& shaped(std::string_view text, bool right_to_left = false) {
    const std::vector<char32_t> cluster = decoded(text);
    return font().shape(text, RunStyle{font().face_for(cluster), right_to_left, 0});
  }

  GlyphDemand text_, headings_;

 private:
  ImGuiContext* context_;
  FontSet fonts_;
};

TEST_F(Shaping, ADevanagariConjunctTakesFewerGlyphsThanItHasCharacters) {
  for (const std::string word : {"क्ष", "नमस्ते", "हिन्दी"}) {
    SCOPED_TRACE(word);
    const ShapedRun& run = shaped(word);
    EXPECT_LT(run.glyphs.size(), characters(word));
    for (const ShapedGlyph& glyph : run.glyphs)
      EXPECT_NE(glyph.id, missing_glyph);
  }
}

TEST_F(Shaping, EmojiSequencesComeOutOfTheEmojiFaceAsOneGlyph) {
  const auto colour = FontCoverage::system().colour_face();
  ASSERT_TRUE(colour) << "no colour emoji face installed";
  for (const std::string sequence :
       {"🇯🇵", "🇫🇷", "👍🏽", "👨‍👩‍👧", "❤️", "1️⃣"}) {
    SCOPED_TRACE(sequence);
    EXPECT_EQ(font().face_for(decoded(sequence)), *colour);
    const ShapedRun& run = shaped(sequence);
    ASSERT_EQ(run.glyphs.size(), 1u);
    EXPECT_NE(run.glyphs[0].id, missing_glyph);
  }
  // Without the emoji selector the heart is a letter of text, which takes the text's colour.
  EXPECT_NE(font().face_for(decoded("❤")), *colour);
}

TEST_F(Shaping, ArabicLettersTakeTheirJoinedForms) {
  const std::string word = "مرحبا";
  const ShapedRun& joined = shaped(word, true);
  ASSERT_EQ(joined.glyphs.size(), 5u);
  // Every letter of it joins a neighbour, so none keeps the form it has alone.
  for (const ShapedGlyph& glyph : joined.glyphs) {
    std::size_t at = glyph.cluster;
    std::string letter;
    append_utf8(letter, next_character(word, at));
    const ShapedRun& alone = shaped(letter, true);
    ASSERT_EQ(alone.glyphs.size(), 1u);
    EXPECT_NE(glyph.id, alone.glyphs[0].id) << "the letter at byte " << glyph.cluster;
  }
  // Drawn right to left: the first letter is the last glyph.
  EXPECT_EQ(joined.glyphs.back().cluster, 0u);
}

TEST_F(Shaping, ARunIsShapedOnceAndKept) {
  const ShapedRun& first = shaped("kept words");
  const ShapedRun& again = shaped("kept words");
  EXPECT_EQ(&first, &again);
}

// The clusters of a laid-out line's glyphs, left to right, as the characters they start with.
std::string clusters_shown(const LaidLine& line, std::string_view text) {
  std::string out;
  std::set<std::uint32_t> seen;
  for (const PlacedGlyph& glyph : line.glyphs) {
    if (!seen.insert(glyph.cluster).second) continue;
    std::size_t at = glyph.cluster;
    append_utf8(out, next_character(text, at));
  }
  return out;
}

TEST_F(Shaping, ALineOfMixedScriptsReadsInDisplayOrder) {
  const std::string text = "مرحبا שלום Ελλ";
  LaidLine line;
  lay_out_line(font(), text,
               ReadingOrder{}.then(ReadingOrder::to_the_end, Isolation::left_to_right), line);
  // Arabic first in the text, so rightmost of the two right-to-left words; each read from its
  // right.
  EXPECT_EQ(clusters_shown(line, text), "םולש ابحرم Ελλ");
}

}  // namespace
}  // namespace vesper::ui
