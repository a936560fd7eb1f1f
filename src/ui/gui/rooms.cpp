#include "src/ui/gui/rooms.hpp"

namespace vesper::ui::gui {

// Drawn by a later change; until then the frame shows nothing here.
void rooms(app::VesperApp& app) {
  (void)app;
}

}  // namespace vesper::ui::gui
