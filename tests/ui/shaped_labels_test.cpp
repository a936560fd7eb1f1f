// Labels drawn with the window's own fonts, headless: shaped text draws a quad per glyph HarfBuzz
// gave (a conjunct or a flag is one), glyphs the atlas lacks are asked for and drawn once it is
// built again, and text wraps where its script allows within the width.

#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <string>
#include <vector>

#include "src/ui/context.hpp"
#include "src/ui/fonts.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui {
namespace {

class ShapedLabels : public ::testing::Test {
 protected:
  ShapedLabels() : imgui_(ImGui::CreateContext()), fonts_(FontCoverage::system()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60;
    build();
    context_.record = &record_;
  }
  ~ShapedLabels() override { ImGui::DestroyContext(imgui_); }

  void build() {
    const FontResult result =
        fonts_.build(*ImGui::GetIO().Fonts, 1.0f, context_.glyphs, context_.heading_glyphs);
    ASSERT_FALSE(result.fallback) << result.description;
    context_.heading_font = result.heading;
  }

  // The quads a label of `text` draws in a window of its own.
  int quads_of(std::string_view text) {
    ImGui::NewFrame();
    begin_layout(context_);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(600, 400));
    ImGui::Begin("labels", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    const int before = ImGui::GetWindowDrawList()->VtxBuffer.Size;
    label(context_, text);
    const int drawn = ImGui::GetWindowDrawList()->VtxBuffer.Size - before;
    ImGui::End();
    ImGui::Render();
    return drawn / 4;
  }

  // As the shell draws one: a frame asking for glyphs the atlas lacks grows it first.
  int shown_quads(std::string_view text) {
    quads_of(text);
    if (context_.glyphs.has_new()) build();
    return quads_of(text);
  }

  Context context_;
  FrameRecord record_;

 private:
  ImGuiContext* imgui_;
  FontSet fonts_;
};

TEST_F(ShapedLabels, DrawAQuadForEachGlyphShaped) {
  EXPECT_EQ(shown_quads("abc"), 3);
  EXPECT_EQ(shown_quads("a b"), 2);                 // a blank has nothing to draw
  EXPECT_EQ(shown_quads("\u0915\u094D\u0937"), 1);  // a conjunct of three characters
  EXPECT_EQ(shown_quads("\U0001F1EF\U0001F1F5"), 1);
  EXPECT_EQ(shown_quads("\U0001F468\u200D\U0001F469\u200D\U0001F467"), 1);
  EXPECT_EQ(record_.replacement_glyphs, 0);
}

TEST_F(ShapedLabels, GlyphsTheAtlasLacksAreAskedForAndDrawnOnceItHasThem) {
  EXPECT_EQ(quads_of("\u65E5\u672C"), 0);
  EXPECT_TRUE(context_.glyphs.has_new());
  build();
  EXPECT_FALSE(context_.glyphs.has_new());
  EXPECT_EQ(quads_of("\u65E5\u672C"), 2);
  EXPECT_FALSE(context_.glyphs.has_new());
}

// A long message's line kept apart in its head and its text draws as the two joined, its lines cut
// from a text that reads from the right reading from the right too.
TEST_F(ShapedLabels, ALabelInTwoPartsDrawsAsTheWholeLine) {
  const auto vertices_of = [&](float above, const auto& draw) {
    ImGui::NewFrame();
    begin_layout(context_);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("two parts", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - above);
    draw();
    std::vector<std::array<float, 4>> drawn;
    for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer)
      drawn.push_back({v.pos.x, v.pos.y, v.uv.x, v.uv.y});
    ImGui::End();
    ImGui::Render();
    return drawn;
  };
  const std::string fixed = "2024-05-01 18:04:09 - @ann: ";
  std::string hebrew;
  while (hebrew.size() < 6'000)
    hebrew += "\u05E9\u05DC\u05D5\u05DD \u05DC\u05DB\u05D5\u05DC\u05DD, 10:30 (abc) ";
  const std::string whole = fixed + hebrew;
  const float width = 300;
  // The glyphs asked for, and the atlas grown, before either is drawn to be compared.
  vertices_of(0, [&] {
    wrapped_label(context_, whole, width, wrapped_line_count(whole, width, fixed.size()),
                  fixed.size());
  });
  if (context_.glyphs.has_new()) build();
  for (const float above : {0.0f, 1'000.0f}) {
    SCOPED_TRACE(above);
    const auto joined = vertices_of(above, [&] {
      wrapped_label(context_, whole, width, wrapped_line_count(whole, width, fixed.size()),
                    fixed.size());
    });
    const auto parts =
        vertices_of(above, [&] { wrapped_label(context_, "long", fixed, hebrew, width); });
    EXPECT_GT(joined.size(), 4u * 100);
    EXPECT_EQ(parts, joined);
  }
}

TEST_F(ShapedLabels, TextWrapsWhereItsScriptAllowsWithinTheWidth) {
  ImGui::NewFrame();
  const std::string chinese = "中文句子，今天天气很好。我们明天见，一起去公园散步。";
  const TextExtent wrapped = measure_text(chinese, 100);
  EXPECT_GE(wrapped.lines, 3);
  EXPECT_LE(wrapped.width, 100);
  const TextExtent whole = measure_text(chinese);
  EXPECT_EQ(whole.lines, 1);
  EXPECT_GT(whole.width, 300);
  ImGui::Render();
}

}  // namespace
}  // namespace vesper::ui
