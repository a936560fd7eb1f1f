#pragma once
// Starts Dear ImGui's frames with input handed over at a pace that keeps shortcuts whole.

namespace vesper::shell {

// ImGui::NewFrame with the queued input events handed over in order until a key would be released
// after a press in this frame; the rest stays queued for the next frames. Dear ImGui's own pacing
// spreads a key's press and release over two frames, but a tool or a fast hand may let a
// shortcut's modifier go before the key (ctrl down, a down, ctrl up, a up): handed over together,
// the a would be seen without its ctrl.
void new_frame_with_paced_input();

// Whether input events still wait for a frame.
bool input_still_queued();

}  // namespace vesper::shell
