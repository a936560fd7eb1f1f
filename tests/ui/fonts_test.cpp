/*
 * Builds a font atlas from the characters that text has asked for, then reads glyphs and pixels
 * back to check them. Text is noted in a GlyphDemand, FontSet::build puts its glyphs into the
 * atlas of the current Dear ImGui context, and the tests look at the atlas's first font and the
 * FontResult. Some build twice on one FontSet, with more text or another scale, and draw a frame
 * in between, so glyphs must survive a rebuild.
 */
#include "src/ui/fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vesper::ui {
namespace {

// A Dear ImGui context without a renderer: the atlas is built and read back on the CPU.
class FontsTest : public ::testing::Test {
 protected:
  // Without an ini file name Dear ImGui neither loads nor saves window settings, so runs do not
  // affect each other.
  FontsTest() : context_(ImGui::CreateContext()) { ImGui::GetIO().IniFilename = nullptr; }
  ~FontsTest() override { ImGui::DestroyContext(context_); }

  ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }
  // Needs a build first, since the atlas holds no font before one. It is looked up on each call
  // because a rebuild may replace the font.
  ImFont& font() { return *atlas().Fonts[0]; }

  // No test notes anything in headings_, so the heading font is asked only for what a GlyphDemand
  // holds from the start.
  FontResult build(FontSet& fonts, float scale) {
    return fonts.build(atlas(), scale, text_, headings_);
  }

  // The glyph's pixels in the RGBA texture: the summed alpha, and whether any is coloured.
  struct Ink {
    long alpha = 0;
    bool coloured = false;
  };
  // U and V are fractions of the texture, so its size turns them into pixels: in a texture 512
  // wide, U0 = 0.25 starts at column 128. A missing glyph gives zero alpha and no colour.
  Ink ink(char32_t character) {
    const ImFontGlyph* glyph = font().FindGlyphNoFallback(static_cast<ImWchar>(character));
    if (glyph == nullptr) return {};
    unsigned char* rgba = nullptr;
    int width = 0, height = 0;
    atlas().GetTexDataAsRGBA32(&rgba, &width, &height);
    Ink sum;
    for (int y = static_cast<int>(std::lround(glyph->V0 * height));
         y < static_cast<int>(std::lround(glyph->V1 * height)); ++y) {
      for (int x = static_cast<int>(std::lround(glyph->U0 * width));
           x < static_cast<int>(std::lround(glyph->U1 * width)); ++x) {
        const unsigned char* pixel = rgba + (y * width + x) * 4;
        sum.alpha += pixel[3];
        // Grey and white have three equal channels, so a difference means colour. Fully
        // transparent pixels are skipped, as their channels do not show.
        if (pixel[3] > 0 && (pixel[0] != pixel[1] || pixel[1] != pixel[2])) sum.coloured = true;
      }
    }
    return sum;
  }

  // One frame drawn with the atlas as it is, as the window does between builds.
  void draw_frame(const char* label) {
    // No platform backend fills these in, so the display size and time step are set by hand before
    // NewFrame.
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::Begin("fonts");
    ImGui::TextUnformatted(label);
    ImGui::End();
    ImGui::Render();
  }

  bool has_glyph(char32_t c) {
    return font().FindGlyphNoFallback(static_cast<ImWchar>(c)) != nullptr;
  }

  GlyphDemand text_;
  GlyphDemand headings_;

 private:
  ImGuiContext* context_;
};

// Matches `part` anywhere in the path, directories included.
bool opened_a_file_named(const FontSet& fonts, const std::string& part) {
  const auto opened = fonts.opened_files();
  return std::any_of(opened.begin(), opened.end(),
                     [&](const std::string& path) { return path.find(part) != std::string::npos; });
}

class FontsAtScale : public FontsTest, public ::testing::WithParamInterface<float> {};

TEST_P(FontsAtScale, TheLabelsCharactersAreHeldAtTheDisplaysSize) {
  FontSet fonts(FontCoverage::system());
  text_.note("\u00E9 \u03A9 \u0416 \u2139 \u2600 \u2709 \U0001F319 \U0001F4BB");
  const FontResult result = build(fonts, GetParam());
  ASSERT_FALSE(result.fallback) << result.description;
  for (const char32_t c : {U'A', U'\u00E9', U'\u03A9', U'\u0416', U'\u2139', U'\u2600', U'\u2709',
                           U'\U0001F319', U'\U0001F4BB', U'\uFFFD'}) {
    EXPECT_TRUE(has_glyph(c)) << std::hex << static_cast<unsigned>(c);
  }
  // 15 pixels for text and 19 for headings at scale 1, so 30 and 38 at scale 2.
  EXPECT_EQ(font().FontSize, 15.0f * GetParam());
  ASSERT_TRUE(result.heading);
  EXPECT_EQ(result.heading->FontSize, 19.0f * GetParam());
  EXPECT_TRUE(result.undrawable.empty());
}

TEST_P(FontsAtScale, ColourEmojiAreInkedUntintedAndSitInTheLine) {
  FontSet fonts(FontCoverage::system());
  text_.note("\U0001F600\U0001F319\U0001F1EB\U0001F3FD");
  ASSERT_FALSE(build(fonts, GetParam()).fallback);
  for (const char32_t c : {U'\U0001F600', U'\U0001F319', U'\U0001F1EB', U'\U0001F3FD'}) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    const ImFontGlyph* glyph = font().FindGlyphNoFallback(static_cast<ImWchar>(c));
    ASSERT_NE(glyph, nullptr);
    // Dear ImGui draws a glyph with this flag in its own colours and takes only the alpha of the
    // text's colour.
    EXPECT_TRUE(glyph->Colored);
    const Ink sum = ink(c);
    EXPECT_GT(sum.alpha, 0);
    EXPECT_TRUE(sum.coloured);
    EXPECT_GT(glyph->AdvanceX, 0.0f);
    // At scale 1 the advance may be at most 18.75 pixels for a 15 pixel font. Y0 and Y1 count from
    // the top of the line, with one pixel to spare at the bottom.
    EXPECT_LE(glyph->AdvanceX, 1.25f * font().FontSize);
    EXPECT_GE(glyph->Y0, 0.0f);
    EXPECT_LE(glyph->Y1, font().FontSize + 1.0f);
  }
  // Text glyphs stay white, to take the text's colour.
  EXPECT_FALSE(ink('A').coloured);
  EXPECT_FALSE(font().FindGlyphNoFallback('A')->Colored);
}

INSTANTIATE_TEST_SUITE_P(Scales, FontsAtScale, ::testing::Values(1.0f, 2.0f));

TEST_F(FontsTest, GlyphsAreAddedWhenTextNeedsThemAndFacesOpenedOnlyThen) {
  FontSet fonts(FontCoverage::system());
  text_.note("\u00E9");
  ASSERT_FALSE(build(fonts, 1.0f).fallback);
  // Drawing a character does not ask for it, only note does: the Japanese text is drawn here, yet
  // its glyphs stay absent and the CJK file unopened.
  draw_frame("\u00E9 \u65E5\u672C\u8A9E");
  EXPECT_FALSE(has_glyph(U'\u65E5'));
  EXPECT_FALSE(opened_a_file_named(fonts, "CJK"));
  EXPECT_FALSE(opened_a_file_named(fonts, "Emoji"));

  EXPECT_TRUE(text_.note("\u65E5\u672C\u8A9E \uD55C\uAD6D\uC5B4"));
  const FontResult grown = build(fonts, 1.0f);
  ASSERT_FALSE(grown.fallback) << grown.description;
  draw_frame("\u00E9 \u65E5\u672C\u8A9E");
  // U+00E9 was noted only before the first build, so finding it here shows that a later build
  // keeps the earlier glyphs.
  for (const char32_t c : {U'\u00E9', U'\u65E5', U'\u672C', U'\u8A9E', U'\uD55C', U'\uC5B4'}) {
    EXPECT_TRUE(has_glyph(c)) << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_TRUE(opened_a_file_named(fonts, "CJK"));
  EXPECT_FALSE(opened_a_file_named(fonts, "Emoji"));
  EXPECT_FALSE(text_.has_new());
}

TEST_F(FontsTest, RebuildingForAnotherScaleKeepsTwoFontsOfDoubleSize) {
  FontSet fonts(FontCoverage::system());
  text_.note("\U0001F319 Dark");
  ASSERT_FALSE(build(fonts, 1.0f).fallback);
  draw_frame("\U0001F319 Dark");
  const float size_at_one = font().FontSize;
  const FontResult rebuilt = build(fonts, 2.0f);
  ASSERT_FALSE(rebuilt.fallback);
  draw_frame("\U0001F4BB System");
  EXPECT_EQ(font().FontSize, 2.0f * size_at_one);
  // One text font and one heading font; a rebuild that added to the atlas without clearing it
  // would leave four.
  EXPECT_EQ(atlas().Fonts.Size, 2);
  ASSERT_TRUE(rebuilt.heading);
  EXPECT_GT(rebuilt.heading->FontSize, font().FontSize);
  EXPECT_GT(ink(U'\U0001F319').alpha, 0);
}

TEST_F(FontsTest, JoinersAndSelectorsDrawAsNothing) {
  FontSet fonts(FontCoverage::system());
  text_.note("\U0001F44D\u200D\uFE0F\u2067");
  ASSERT_FALSE(build(fonts, 1.0f).fallback);
  for (const char32_t c : {U'\u200D', U'\uFE0F', U'\u2067'}) {
    const ImFontGlyph* glyph = font().FindGlyphNoFallback(static_cast<ImWchar>(c));
    // The glyph must exist, though invisible and of no width: for a missing one Dear ImGui would
    // draw its fallback character.
    ASSERT_NE(glyph, nullptr) << std::hex << static_cast<unsigned>(c);
    EXPECT_FALSE(glyph->Visible);
    EXPECT_EQ(glyph->AdvanceX, 0.0f);
  }
}

TEST_F(FontsTest, WithoutTheFallbackFontsTheMainFaceDrawsWhatItCanAndTheRestIsReportedOnce) {
  const FontCoverage system = FontCoverage::system();
  ASSERT_TRUE(system.has_main());
  FontSet fonts(FontCoverage::of_files({system.faces().front().file.path}));
  text_.note("\u05E9\u05DC\u05D5\u05DD \u65E5 \U0001F1EB");
  const FontResult result = build(fonts, 1.0f);
  ASSERT_FALSE(result.fallback) << result.description;
  EXPECT_TRUE(has_glyph(U'\u05E9'));
  EXPECT_FALSE(has_glyph(U'\u65E5'));
  // The Hebrew letters are not listed because the main face has them; the other two come in the
  // order noted.
  EXPECT_EQ(result.undrawable, (std::vector<char32_t>{U'\u65E5', U'\U0001F1EB'}));
  draw_frame("\u05E9 \u65E5 \U0001F1EB");
  // Nothing was noted since the last build, so the same two characters are not reported again.
  EXPECT_TRUE(build(fonts, 1.0f).undrawable.empty());
}

TEST_F(FontsTest, WithNoFontAtAllTheBuiltInFontStandsIn) {
  FontSet fonts(FontCoverage::of_files({}));
  text_.note("\u65E5");
  const FontResult result = build(fonts, 2.0f);
  EXPECT_TRUE(result.fallback);
  EXPECT_TRUE(atlas().IsBuilt());
  // Dear ImGui's built-in font is 13 pixels high, doubled here by the scale of 2.
  EXPECT_EQ(font().FontSize, 26.0f);
  EXPECT_TRUE(has_glyph('A'));
  draw_frame("\u65E5 Dark");
}

}  // namespace
}  // namespace vesper::ui
