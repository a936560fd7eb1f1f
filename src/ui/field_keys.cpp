#include "src/ui/field_keys.hpp"

#include <imgui_internal.h>

#include <string_view>

#include "src/ui/field_keyboard.hpp"

namespace vesper::ui {
namespace {

bool enter_pressed(bool repeat) {
  return ImGui::IsKeyPressed(ImGuiKey_Enter, repeat) ||
         ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, repeat);
}

bool submits(SubmitKeys keys, const ImGuiIO& io) {
  if (io.KeyCtrl) return keys.ctrl_enter;
  return keys.enter && !io.KeyShift;
}

}  // namespace

bool submit_key_pressed(const char* name, SubmitKeys keys) {
  return ImGui::GetActiveID() == detail::multiline_field_id(name) && enter_pressed(false) &&
         submits(keys, ImGui::GetIO());
}

namespace detail {

ImGuiID multiline_field_id(const char* name) {
  ImGui::PushID(name);
  const ImGuiID id = ImGui::GetID("##field");
  ImGui::PopID();
  return id;
}

FieldKeyboard::FieldKeyboard(ImGuiID id, const std::string& text, SubmitKeys keys) : text_(text) {
  if (ImGui::GetActiveID() != id) return;
  // The toolkit's Escape puts back the text the field had when it took the keyboard, which for a
  // field that keeps the keyboard from one message to the next may be one already sent: a draft
  // is never thrown away, or brought back, by a key.
  if (ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
    ImGui::SetKeyOwner(ImGuiKey_Escape, ImGuiKeyOwner_Any, ImGuiInputFlags_LockThisFrame);
  }
  ImGuiIO& io = ImGui::GetIO();
  // A held key repeats: a submitting one breaks no lines while it is held, and submits only once.
  if (enter_pressed(true)) {
    drop_line_break_ = submits(keys, io);
    ctrl_hidden_ = io.KeyCtrl;
    io.KeyCtrl = false;
  }
  // While a field has the keyboard the toolkit shows its own copy of the text and writes that back
  // in every frame: a text the caller put in (emptied after a send, a failed send's text given
  // back) would be overwritten. The copy it wrote last tells whether the caller changed the text.
  if (const ImGuiInputTextState* state = ImGui::GetInputTextState(id);
      state && state->TextAIsValid) {
    take_text_ = std::string_view(state->TextA.Data, static_cast<std::size_t>(state->CurLenA)) !=
                 std::string_view(text);
  }
}

FieldKeyboard::~FieldKeyboard() {
  if (ctrl_hidden_) ImGui::GetIO().KeyCtrl = true;
}

ImGuiInputTextFlags FieldKeyboard::flags() const {
  ImGuiInputTextFlags flags = ImGuiInputTextFlags_None;
  if (drop_line_break_) flags |= ImGuiInputTextFlags_CallbackCharFilter;
  if (take_text_) flags |= ImGuiInputTextFlags_CallbackAlways;
  return flags;
}

int FieldKeyboard::callback(ImGuiInputTextCallbackData* data) {
  const auto& self = *static_cast<const FieldKeyboard*>(data->UserData);
  if (data->EventFlag == ImGuiInputTextFlags_CallbackCharFilter) {
    return self.drop_line_break_ && data->EventChar == '\n' ? 1 : 0;
  }
  if (data->EventFlag == ImGuiInputTextFlags_CallbackAlways && self.take_text_) {
    data->DeleteChars(0, data->BufTextLen);
    data->InsertChars(0, self.text_.data(), self.text_.data() + self.text_.size());
  }
  return 0;
}

}  // namespace detail
}  // namespace vesper::ui
