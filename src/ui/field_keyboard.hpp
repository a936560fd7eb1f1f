#pragma once
// The layout layer's own: one frame of a multi-line field's keyboard, for multiline_field.

#include <imgui.h>

#include <string>

#include "src/ui/field_keys.hpp"

namespace vesper::ui::detail {

// The identity of the multi-line field named `name` in the current window.
ImGuiID multiline_field_id(const char* name);

// Made just before the field is drawn (with its identity), it settles what Enter does in this
// frame and whether the caller changed the text since the field last wrote it; the field's flags
// and callback then carry that out. Ctrl is hidden from the field while Ctrl+Enter is pressed in
// it, so that the toolkit breaks the line (or the filter drops the break) rather than ending the
// editing; it is given back when this goes. Escape does nothing in it.
class FieldKeyboard {
 public:
  FieldKeyboard(ImGuiID id, const std::string& text, SubmitKeys keys);
  ~FieldKeyboard();
  FieldKeyboard(const FieldKeyboard&) = delete;
  FieldKeyboard& operator=(const FieldKeyboard&) = delete;

  ImGuiInputTextFlags flags() const;
  static int callback(ImGuiInputTextCallbackData* data);  // user data: this

 private:
  const std::string& text_;
  bool drop_line_break_ = false;  // Enter submits in this frame
  bool take_text_ = false;        // the caller replaced the text while the field had the keyboard
  bool ctrl_hidden_ = false;
};

}  // namespace vesper::ui::detail
