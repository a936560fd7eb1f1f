#include "src/ui/gui/update.hpp"

#include <utility>

#include "src/ui/gui/activity.hpp"
#include "src/ui/gui/messages.hpp"
#include "src/ui/gui/modals.hpp"
#include "src/ui/gui/quick_switcher.hpp"
#include "src/ui/gui/rooms.hpp"
#include "src/ui/gui/search_window.hpp"
#include "src/ui/gui/servers.hpp"
#include "src/ui/gui/top_panel.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui::gui {

void update(app::VesperApp& app, Context& ctx) {
  app.window_focused = ctx.window_focused;
  ctx.keyboard_in_windows = app.preferences.keyboard_in_windows;
  app.step();
  if (std::exchange(app.raise_window, false)) ctx.raise_requested = true;
  begin_layout(ctx);
  // Panels that take space from the window's edges come before the central message view, which
  // fills what is left.
  top_panel(app, ctx);
  servers(app, ctx);
  rooms(app, ctx);
  messages(app, ctx);
  search_shortcut(app, ctx);
  search_window(app, ctx);
  modals(app, ctx);
  quick_switcher(app, ctx);
  activity(app, ctx);
}

}  // namespace vesper::ui::gui
