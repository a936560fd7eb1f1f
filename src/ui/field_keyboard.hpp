#pragma once
// The layout layer's own: what the multi-line field and submit_key_pressed share.

#include <imgui.h>

#include "src/ui/field_keys.hpp"

namespace vesper::ui::detail {

// The identity of the multi-line field named `name` in the current window.
ImGuiID multiline_field_id(const char* name);

// Whether Enter, pressed now with the modifiers held, submits under `keys` (else it breaks the
// line).
bool submits(SubmitKeys keys);

}  // namespace vesper::ui::detail
