#include "src/ui/fonts.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace vesper::ui {
namespace {

// A Dear ImGui context without a renderer: the atlas is built and read back on the CPU.
class FontsTest : public ::testing::Test {
 protected:
  FontsTest() : context_(ImGui::CreateContext()) {}
  ~FontsTest() override { ImGui::DestroyContext(context_); }

  ImFontAtlas& atlas() { return *ImGui::GetIO().Fonts; }
  ImFont& font() { return *atlas().Fonts[0]; }

  // The summed coverage of a glyph's rectangle in the alpha texture and in the RGBA one.
  struct Ink {
    long alpha8 = 0;
    long rgba32 = 0;
  };
  Ink ink(ImWchar character) {
    const ImFontGlyph* glyph = font().FindGlyphNoFallback(character);
    if (glyph == nullptr) return {};
    unsigned char* alpha = nullptr;
    int width = 0, height = 0;
    atlas().GetTexDataAsAlpha8(&alpha, &width, &height);
    const int left = static_cast<int>(std::lround(glyph->U0 * width));
    const int right = static_cast<int>(std::lround(glyph->U1 * width));
    const int top = static_cast<int>(std::lround(glyph->V0 * height));
    const int bottom = static_cast<int>(std::lround(glyph->V1 * height));
    Ink sum;
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x)
        sum.alpha8 += alpha[y * width + x];
    }
    // Dear ImGui converts alpha to RGBA on first request: the stand-ins must survive that.
    unsigned char* rgba = nullptr;
    atlas().GetTexDataAsRGBA32(&rgba, &width, &height);
    for (int y = top; y < bottom; ++y) {
      for (int x = left; x < right; ++x)
        sum.rgba32 += rgba[(y * width + x) * 4 + 3];
    }
    return sum;
  }

  // One frame drawn with the atlas as it is, as the window does between rebuilds.
  void draw_frame(const char* label) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(640, 480);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::Begin("fonts");
    ImGui::TextUnformatted(with_custom_glyphs(label).c_str());
    ImGui::End();
    ImGui::Render();
  }

 private:
  ImGuiContext* context_;
};

const ImWchar characters_shown[] = {
    'A',
    0x00E9 /* é */,
    0x03A9 /* Ω */,
    0x0416 /* Ж */,
    0x2139 /* ℹ */,
    0x2600 /* ☀ */,
    0x2709 /* ✉ */,
    moon_glyph,
    computer_glyph,
};

class FontsAtScale : public FontsTest, public ::testing::WithParamInterface<float> {};

TEST_P(FontsAtScale, SystemFontsHoldEveryCharacterTheLabelsUse) {
  const FontResult result = build_fonts(atlas(), GetParam());
  ASSERT_FALSE(result.fallback) << result.description;
  EXPECT_NE(result.description.find("with Symbola"), std::string::npos) << result.description;
  for (ImWchar character : characters_shown) {
    EXPECT_NE(font().FindGlyphNoFallback(character), nullptr) << std::hex << character;
  }
  EXPECT_EQ(font().FontSize, 15.0f * GetParam());
}

TEST_P(FontsAtScale, CustomGlyphsAreInkedAndSitInTheLine) {
  ASSERT_FALSE(build_fonts(atlas(), GetParam()).fallback);
  for (ImWchar character :
       {static_cast<ImWchar>(moon_glyph), static_cast<ImWchar>(computer_glyph)}) {
    SCOPED_TRACE(character);
    const Ink sum = ink(character);
    EXPECT_GT(sum.alpha8, 0);
    EXPECT_EQ(sum.rgba32, sum.alpha8);
    const ImFontGlyph& glyph = *font().FindGlyphNoFallback(character);
    EXPECT_GT(glyph.AdvanceX, 0.0f);
    // Inside the line, its foot on the baseline (Symbola's pictographs dip a little below it).
    const float baseline = std::round(font().Ascent);
    EXPECT_GE(glyph.Y0, 0.0f);
    EXPECT_LE(glyph.Y1, font().FontSize);
    EXPECT_GE(glyph.Y1, baseline - 1.0f);
    EXPECT_LE(glyph.Y1, baseline - font().Descent);
  }
}

INSTANTIATE_TEST_SUITE_P(Scales, FontsAtScale, ::testing::Values(1.0f, 2.0f));

TEST_F(FontsTest, RebuildingForAnotherScaleBetweenFramesDoublesTheSize) {
  ASSERT_FALSE(build_fonts(atlas(), 1.0f).fallback);
  draw_frame("\xF0\x9F\x8C\x99 Dark");
  const float size_at_one = font().FontSize;
  const FontResult rebuilt = build_fonts(atlas(), 2.0f);
  ASSERT_FALSE(rebuilt.fallback);
  draw_frame("\xF0\x9F\x92\xBB System");
  EXPECT_EQ(font().FontSize, 2.0f * size_at_one);
  // The text font and the heading font, nothing left over from the first build.
  EXPECT_EQ(atlas().Fonts.Size, 2);
  ASSERT_TRUE(rebuilt.heading);
  EXPECT_GT(rebuilt.heading->FontSize, font().FontSize);
  EXPECT_GT(ink(moon_glyph).alpha8, 0);
}

TEST_F(FontsTest, MissingOrBrokenFontsFallBackOrDoWithout) {
  const FontFiles system = find_fonts();
  ASSERT_TRUE(system.text && system.symbols);
  const std::string not_a_font =
      ::testing::TempDir() + "vesper_not_a_font_" + std::to_string(getpid()) + ".ttf";
  std::ofstream(not_a_font) << std::string(4096, 'x');
  const FontFile broken{not_a_font, 0};
  const FontFile absent{"/nonexistent/DejaVuSans.ttf", 0};

  struct Case {
    const char* name;
    FontFiles files;
    bool fallback;
    bool moon_inked;
  };
  const std::vector<Case> cases = {
      {"no fonts", {}, true, false},
      {"absent files", {absent, absent}, true, false},
      {"files that are no fonts", {broken, broken}, true, false},
      {"text font only", {system.text, std::nullopt}, false, false},
      {"text font with a broken symbol font", {system.text, broken}, false, false},
      {"symbol font only", {std::nullopt, system.symbols}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FontResult result = build_fonts(atlas(), 2.0f, c.files);
    EXPECT_EQ(result.fallback, c.fallback) << result.description;
    EXPECT_TRUE(atlas().IsBuilt());
    EXPECT_EQ(font().FontSize, c.fallback ? 26.0f : 30.0f);
    EXPECT_NE(font().FindGlyphNoFallback('A'), nullptr);
    if (!c.fallback) {
      // Without a glyph to fill it the stand-in stays an empty space rather than a "?".
      ASSERT_NE(font().FindGlyphNoFallback(moon_glyph), nullptr);
      EXPECT_EQ(ink(moon_glyph).alpha8 > 0, c.moon_inked);
    }
    draw_frame("\xF0\x9F\x8C\x99 Dark");
  }
  std::filesystem::remove(not_a_font);
}

TEST(CustomGlyphText, RewritesOnlyTheTwoCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"Login", "Login"},
      {"\xE2\x98\x80 Light", "\xE2\x98\x80 Light"},        // ☀ is in the atlas as it is
      {"\xF0\x9F\x8C\x99 Dark", "\xEE\x80\x80 Dark"},      // 🌙
      {"\xF0\x9F\x92\xBB System", "\xEE\x80\x81 System"},  // 💻
      {"a\xF0\x9F\x8C\x99\xF0\x9F\x92\xBB\xF0\x9F\x8C\x99",
       "a\xEE\x80\x80\xEE\x80\x81\xEE\x80\x80"},
      {"\xF0\x9F\x98\x80 smile", "\xF0\x9F\x98\x80 smile"},  // 😀 and other 4-byte characters stay
      {"\xF0\x9F\x8C\x9A", "\xF0\x9F\x8C\x9A"},              // 🌚, one past the moon
      {"\xF0\x9F\x8C", "\xF0\x9F\x8C"},                      // cut short at the end
      {"\xF0\x9F\x8C x", "\xF0\x9F\x8C x"},                  // cut short in the middle
      {"\xFF\xF0\x9F\x92\xBB", "\xFF\xEE\x80\x81"},          // after an invalid byte
      {"\xF0\xF0\x9F\x8C\x99", "\xF0\xEE\x80\x80"},          // after a lone lead byte
      {std::string("a\0\xF0\x9F\x8C\x99", 6), std::string("a\0\xEE\x80\x80", 5)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.in));
    EXPECT_EQ(with_custom_glyphs(c.in), c.out);
    EXPECT_EQ(has_custom_glyphs(c.in), c.in != c.out);
  }
}

}  // namespace
}  // namespace vesper::ui
