#pragma once
// One frame of the application: the frame step, then every panel in drawing order. Called by the
// window shell between ImGui::NewFrame and ImGui::Render.

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

void update(app::VesperApp& app, Context& ctx);

}  // namespace vesper::ui::gui
