#include "src/ui/gui/servers.hpp"

namespace vesper::ui::gui {

// Drawn by a later change; until then the frame shows nothing here.
void servers(app::VesperApp& app) {
  (void)app;
}

}  // namespace vesper::ui::gui
