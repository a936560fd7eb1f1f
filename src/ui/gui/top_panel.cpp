#include "src/ui/gui/top_panel.hpp"

namespace vesper::ui::gui {

// Drawn by a later change; until then the frame shows nothing here.
void top_panel(app::VesperApp& app) {
  (void)app;
}

}  // namespace vesper::ui::gui
