#pragma once
// What a multi-line field does with the keyboard beyond editing: keys that hand its text on
// instead of breaking its line, and taking the keyboard when asked.

#include <string>

namespace vesper::ui {

// Keys that submit a multi-line field's text. Whatever does not submit breaks the line, Ctrl+Enter
// included.
struct SubmitKeys {
  bool enter = false;       // Enter submits; Shift+Enter breaks the line
  bool ctrl_enter = false;  // Ctrl+Enter (with or without Shift) submits
};

struct FieldKeys {
  SubmitKeys submit;
  bool take_keyboard = false;  // the field has the keyboard from this frame on
};

// Whether, in this frame, a submitting key was pressed (not repeated) in the multi-line field named
// `name` while it has the keyboard. Ask in the field's window before drawing the field.
bool submit_key_pressed(const char* name, SubmitKeys keys);

}  // namespace vesper::ui
