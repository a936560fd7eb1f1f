#include "src/ui/gui/preferences_window.hpp"

#include <string>

#include "src/app/preferences.hpp"
#include "src/ui/gui/activity.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui::gui {

void preferences_window(app::VesperApp& app, Context& ctx) {
  const FloatingWindow window(ctx, "Preferences", app.show_preferences);
  if (!window) return;
  for (const auto& field : app::preference_fields) {
    const std::string label(field.label);
    // The change is saved with the application, replacing an entry this version could not read.
    if (checkbox(ctx, label.c_str(), app.preferences.*field.member)) {
      app.preferences_changed = true;
    }
  }
  // The failures the log reported lately, while the window is asked to show what is happening.
  if (app.preferences.show_what_is_happening &&
      button(ctx, "Activity", "The recent warnings and errors")) {
    open_activity(app);
  }
}

}  // namespace vesper::ui::gui
