#pragma once
// The message list's answer to messages arriving below its view: a "↓ N new" button that scrolls
// to the end, and, when the user prefers it, a view at the end that stays there.

#include <cstddef>

#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

// Inside the message list's scroll area, after its content for this frame, of which
// `below_view` messages lie wholly below the view: the button counts no more than those.
void keep_up_with_new_messages(app::VesperApp& app, Context& ctx, std::size_t below_view);

}  // namespace vesper::ui::gui
