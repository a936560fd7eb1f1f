// The theme choice as the store keeps it, and what it comes to with the desktop's preference.

#include <gtest/gtest.h>

#include "src/shell/theme.hpp"

namespace vesper::shell {
namespace {

using ui::ThemePreference;

// What theme_name writes, read_theme must read, or a saved choice would be lost at the next start.
TEST(Theme, TheStoredChoiceReadsBackAndAnythingElseIsSystem) {
  for (const auto preference :
       {ThemePreference::light, ThemePreference::dark, ThemePreference::system}) {
    EXPECT_EQ(read_theme(theme_name(preference)), preference);
  }
  // Matching is exact: a capital letter or a trailing space is enough to fall back to system, as
  // do an empty and an absent value.
  for (const std::optional<std::string_view> stored :
       {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
        std::optional<std::string_view>{"Dark"}, std::optional<std::string_view>{"dark "}}) {
    EXPECT_EQ(read_theme(stored), ThemePreference::system) << stored.value_or("(absent)");
  }
}

// An explicit choice wins over the desktop, hence the opposite desktop values in the first two
// cases. With system, only prefer_light gives light.
TEST(Theme, SystemFollowsADesktopThatPrefersLightAndIsDarkOtherwise) {
  struct Case {
    ThemePreference preference;
    std::optional<ColourScheme> desktop;
    bool light;
  };
  const Case cases[] = {
      {ThemePreference::light, ColourScheme::prefer_dark, true},
      {ThemePreference::dark, ColourScheme::prefer_light, false},
      {ThemePreference::system, ColourScheme::prefer_light, true},
      {ThemePreference::system, ColourScheme::prefer_dark, false},
      {ThemePreference::system, ColourScheme::no_preference, false},
      {ThemePreference::system, std::nullopt, false},  // no portal
  };
  for (const auto& c : cases) {
    // The failure text prints -1 for an unknown desktop preference, which has no value to cast.
    EXPECT_EQ(wants_light(c.preference, c.desktop), c.light)
        << theme_name(c.preference) << " with desktop "
        << (c.desktop ? static_cast<int>(*c.desktop) : -1);
  }
}

}  // namespace
}  // namespace vesper::shell
