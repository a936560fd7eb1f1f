/*
 * Carries the theme from stored text to a choice, from there with the desktop's preference to
 * light or dark, and finally into Dear ImGui's colours.
 */
#include "src/shell/theme.hpp"

#include <imgui.h>

namespace vesper::shell {

std::string_view theme_name(ui::ThemePreference preference) {
  switch (preference) {
    case ui::ThemePreference::light:
      return "light";
    case ui::ThemePreference::dark:
      return "dark";
    case ui::ThemePreference::system:
      break;
  }
  return "system";
}

ui::ThemePreference read_theme(std::optional<std::string_view> stored) {
  // The match is exact: "Light" or an absent value falls through to system.
  if (stored == "light") return ui::ThemePreference::light;
  if (stored == "dark") return ui::ThemePreference::dark;
  return ui::ThemePreference::system;
}

bool wants_light(ui::ThemePreference preference, std::optional<ColourScheme> desktop) {
  switch (preference) {
    case ui::ThemePreference::light:
      return true;
    case ui::ThemePreference::dark:
      return false;
    case ui::ThemePreference::system:
      break;
  }
  // An absent optional equals no scheme, so an unknown preference gives dark.
  return desktop == ColourScheme::prefer_light;
}

// The preset rewrites the window background's alpha too, so the opaque value must be set after it.
void apply_colours(bool light) {
  if (light) {
    ImGui::StyleColorsLight();
  } else {
    ImGui::StyleColorsDark();
  }
  // Floating windows are opaque: a dialog over another must not show the one beneath.
  ImGui::GetStyle().Colors[ImGuiCol_WindowBg].w = 1.0f;
}

}  // namespace vesper::shell
