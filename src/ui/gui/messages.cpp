#include "src/ui/gui/messages.hpp"

namespace vesper::ui::gui {

// Drawn by a later change; until then the frame shows nothing here.
void messages(app::VesperApp& app) {
  (void)app;
}

}  // namespace vesper::ui::gui
