#pragma once
// The composer's keyboard: which keys send under the user's preferences (none by default: Enter
// breaks the line), and the field keeping the keyboard after the send button is clicked.

#include "src/app/vesper_app.hpp"
#include "src/ui/field_keys.hpp"

namespace vesper::ui::gui {

inline constexpr const char* composer_name = "Send a message...";

// Whether a key that sends was pressed in the composer in this frame; ask before drawing it.
bool send_key_pressed(const app::VesperApp& app);

// What the composer's field does with the keyboard in this frame.
FieldKeys composer_keys(const app::VesperApp& app, bool send_clicked);

}  // namespace vesper::ui::gui
