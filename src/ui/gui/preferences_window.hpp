#pragma once
// The Preferences window: the preferences under their headings, each with a line that says what
// it does and a hover text that names the plain behaviour it departs from, and a button that turns
// on the recommended set and says what it changed.

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

void preferences_window(app::VesperApp& app, Context& ctx);

}  // namespace vesper::ui::gui
