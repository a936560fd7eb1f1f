/*
 * Decides whether an Enter just pressed in a multi-line field that has the keyboard submits its
 * text or breaks the line.
 */
#include "src/ui/field_keys.hpp"

#include <imgui_internal.h>

#include "src/ui/field_keyboard.hpp"

namespace vesper::ui {
namespace {

bool enter_pressed(bool repeat) {
  return ImGui::IsKeyPressed(ImGuiKey_Enter, repeat) ||
         ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, repeat);
}

}  // namespace

bool submit_key_pressed(const char* name, SubmitKeys keys) {
  return ImGui::GetActiveID() == detail::multiline_field_id(name) && enter_pressed(false) &&
         detail::submits(keys);
}

namespace detail {

ImGuiID multiline_field_id(const char* name) {
  ImGui::PushID(name);
  // The id hashes the current id stack, so asking from another window gives another id.
  const ImGuiID id = ImGui::GetID("##field");
  ImGui::PopID();
  return id;
}

bool submits(SubmitKeys keys) {
  const ImGuiIO& io = ImGui::GetIO();
  // Ctrl is tested first: with Ctrl+Shift+Enter, `ctrl_enter` alone decides.
  if (io.KeyCtrl) return keys.ctrl_enter;
  return keys.enter && !io.KeyShift;
}

}  // namespace detail
}  // namespace vesper::ui
