#include "src/ui/gui/update.hpp"

#include "src/ui/gui/messages.hpp"
#include "src/ui/gui/modals.hpp"
#include "src/ui/gui/rooms.hpp"
#include "src/ui/gui/servers.hpp"
#include "src/ui/gui/top_panel.hpp"

namespace vesper::ui::gui {

void update(app::VesperApp& app) {
  app.step();
  // Panels that take space from the window's edges come before the central message view, which
  // fills what is left.
  top_panel(app);
  servers(app);
  rooms(app);
  messages(app);
  modals(app);
}

}  // namespace vesper::ui::gui
