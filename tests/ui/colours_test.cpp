// The message view's colours against the backgrounds of both themes: every colour text is drawn
// in keeps a contrast of at least 4.5:1, on the bare background and on each band drawn behind a
// line, and an author keeps the colour their user id picked in every run.

#include <gtest/gtest.h>
#include <imgui.h>

#include <set>
#include <string>

#include "src/ui/colours.hpp"

namespace vesper::ui {
namespace {

// The background the message view is drawn on: the window's, which the shell makes opaque.
Colour background(bool dark) {
  ImGuiStyle style;
  if (dark) {
    ImGui::StyleColorsDark(&style);
  } else {
    ImGui::StyleColorsLight(&style);
  }
  const ImVec4 window = style.Colors[ImGuiCol_WindowBg];
  const ImVec4 child = style.Colors[ImGuiCol_ChildBg];
  EXPECT_EQ(child.w, 0.0f) << "the message list draws no background of its own";
  return {window.x, window.y, window.z, 1};
}

// The colour a message's text is drawn in: the theme's own.
Colour text_of_theme(bool dark) {
  ImGuiStyle style;
  if (dark) {
    ImGui::StyleColorsDark(&style);
  } else {
    ImGui::StyleColorsLight(&style);
  }
  const ImVec4 text = style.Colors[ImGuiCol_Text];
  return {text.x, text.y, text.z, 1};
}

TEST(Colours, EveryTextColourHasAContrastOfAtLeast4Point5OnEveryBackgroundOfBothThemes) {
  for (const bool dark : {false, true}) {
    const Colour bare = background(dark);
    const struct {
      const char* name;
      Colour colour;
    } backgrounds[] = {
        {"the background", bare},
        {"the band behind one's own lines", over(own_band(dark), bare)},
        {"the band behind a line that names one", over(mention_band(dark), bare)},
        // It takes the place of the others as it fades (layout_message.cpp): never over them.
        {"the band of a line asked for, at its start", over(marked_band(dark), bare)},
    };
    std::vector<std::pair<std::string, Colour>> texts{
        {"quiet", quiet_text(dark)},
        {"accent", accent_text(dark)},
        {"the theme's text", text_of_theme(dark)},
    };
    const auto palette = author_palette(dark);
    for (std::size_t i = 0; i < palette.size(); ++i)
      texts.emplace_back("author colour " + std::to_string(i), palette[i]);
    for (const auto& [name, colour] : texts) {
      for (const auto& ground : backgrounds) {
        EXPECT_GE(contrast_ratio(colour, ground.colour), 4.5)
            << name << " on " << ground.name << (dark ? " (dark)" : " (light)");
      }
    }
    // Signs that are not text still stand out as graphics should (3:1).
    EXPECT_GE(contrast_ratio(mention_bar(dark), bare), 3.0) << dark;
    EXPECT_GE(contrast_ratio(warning_sign(dark), bare), 3.0) << dark;
  }
}

TEST(Colours, ContrastIsMeasuredAsWcagDefinesIt) {
  EXPECT_DOUBLE_EQ(contrast_ratio({0, 0, 0}, {1, 1, 1}), 21.0);
  EXPECT_DOUBLE_EQ(contrast_ratio({1, 1, 1}, {1, 1, 1}), 1.0);
  EXPECT_NEAR(contrast_ratio({0.5f, 0.5f, 0.5f}, {1, 1, 1}), 3.98, 0.01);
  EXPECT_EQ(over({1, 1, 1, 0.5f}, {0, 0, 0}), (Colour{0.5f, 0.5f, 0.5f, 1}));
}

TEST(Colours, AnAuthorsColourFollowsFromTheUserIdAloneAndAuthorsSpreadOverThePalette) {
  // Fixed values: a change of hash would recolour everyone between two runs.
  EXPECT_EQ(author_colour_index("@alice:localhost"), 1u);
  EXPECT_EQ(author_colour_index("@bob:localhost"), 6u);
  std::set<std::size_t> used;
  for (int i = 0; i < 100; ++i)
    used.insert(author_colour_index("@user" + std::to_string(i) + ":localhost"));
  EXPECT_EQ(used.size(), author_palette(true).size());
  EXPECT_EQ(author_palette(true).size(), author_palette(false).size());
  for (const bool dark : {false, true}) {
    for (const Colour& colour : author_palette(dark))
      EXPECT_NE(colour, accent_text(dark)) << "only one's own name takes the accent";
  }
}

}  // namespace
}  // namespace vesper::ui
