#pragma once
// The GUI's colour theme: the user's choice as kept in the store, and what it comes to once the
// desktop's own preference is known.

#include <optional>
#include <string>
#include <string_view>

#include "src/shell/system_theme.hpp"
#include "src/ui/context.hpp"

namespace vesper::shell {

// The store's text for a choice, and back; anything unreadable is "system".
std::string_view theme_name(ui::ThemePreference preference);
ui::ThemePreference read_theme(std::optional<std::string_view> stored);

// Light only when chosen, or when following a desktop that prefers light; dark otherwise, also
// while the desktop's preference is unknown.
bool wants_light(ui::ThemePreference preference, std::optional<ColourScheme> desktop);

// Sets Dear ImGui's colours for the whole GUI.
void apply_colours(bool light);

}  // namespace vesper::shell
