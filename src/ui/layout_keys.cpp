// Keys the interface answers beyond what its widgets do: a key pressed with exactly the modifiers
// asked for, and a single-line field left with Enter.

#include <imgui.h>

#include "src/ui/layout.hpp"

namespace vesper::ui {
namespace {

ImGuiKey imgui_key(Key key) {
  switch (key) {
    case Key::up:
      return ImGuiKey_UpArrow;
    case Key::down:
      return ImGuiKey_DownArrow;
    case Key::enter:
      return ImGuiKey_Enter;
    case Key::escape:
      return ImGuiKey_Escape;
    case Key::k:
      return ImGuiKey_K;
    case Key::f:
      return ImGuiKey_F;
  }
  return ImGuiKey_None;
}

}  // namespace

bool chord_pressed(Chord chord) {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.KeyCtrl != chord.ctrl || io.KeyAlt != chord.alt || io.KeyShift != chord.shift) {
    return false;
  }
  const bool pressed = ImGui::IsKeyPressed(imgui_key(chord.key), chord.repeats);
  // The keypad's Enter is Enter.
  return pressed ||
         (chord.key == Key::enter && ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, chord.repeats));
}

bool field_entered() {
  return ImGui::IsItemDeactivated() && (ImGui::IsKeyPressed(ImGuiKey_Enter, false) ||
                                        ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false));
}

}  // namespace vesper::ui
