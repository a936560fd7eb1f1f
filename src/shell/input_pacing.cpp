#include "src/shell/input_pacing.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <vector>

namespace vesper::shell {

void new_frame_with_paced_input() {
  ImVector<ImGuiInputEvent>& queue = ImGui::GetCurrentContext()->InputEventsQueue;
  int handed = 0;
  bool pressed = false;
  for (; handed < queue.Size; ++handed) {
    const ImGuiInputEvent& event = queue[handed];
    if (event.Type != ImGuiInputEventType_Key) continue;
    if (!event.Key.Down && pressed) break;
    pressed = pressed || event.Key.Down;
  }
  // Held outside the queue only while the frame starts: new events are added while events are
  // polled, and Dear ImGui compares each with the last one queued for the same key.
  const std::vector<ImGuiInputEvent> held(queue.begin() + handed, queue.end());
  queue.shrink(handed);
  ImGui::NewFrame();
  for (const ImGuiInputEvent& event : held)
    queue.push_back(event);
}

bool input_still_queued() {
  return ImGui::GetCurrentContext()->InputEventsQueue.Size > 0;
}

}  // namespace vesper::shell
