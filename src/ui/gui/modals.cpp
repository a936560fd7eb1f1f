#include "src/ui/gui/modals.hpp"

namespace vesper::ui::gui {

// Drawn by a later change; until then the frame shows nothing here.
void modals(app::VesperApp& app) {
  (void)app;
}

}  // namespace vesper::ui::gui
