#pragma once
// What one frame drew and where, for tests that click widgets by their label and read back what
// the window shows.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesper::ui {

enum class WidgetKind {
  window,  // a panel or floating window; label is its identifier
  button,
  selectable,
  label,
  heading,
  separator,
  text_field,  // label is the field's name, text its content
  checkbox,
  radio_button,  // selected: the choice made
  mark,          // a small coloured sign of a state; label is the state's name
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  float centre_x() const { return x + width / 2; }
  float centre_y() const { return y + height / 2; }
  float right() const { return x + width; }
  float bottom() const { return y + height; }
};

// A row of text as the window drew it: where it starts (screen pixels) and its characters in
// display order, left to right, as a reader meets them: direction controls left out, a
// right-to-left character mirrored where it is drawn so ("(" for ")"), a mark a name shows for a
// format character written as "[RLO]".
struct DrawnRow {
  float x = 0;
  std::string text;
  bool operator==(const DrawnRow&) const = default;
};

struct WidgetRecord {
  WidgetKind kind = WidgetKind::label;
  std::string label;
  std::string window;  // the panel or floating window it sits in
  Rect rect;
  bool selected = false;  // selectables and checkboxes
  // text fields: the content; buttons and cut selectables: the hover text; a selectable with a
  // mark beside its label (such as a room's unread count): the mark
  std::string text;
  // The widget's text as drawn, one entry per row in view, beside its logical label.
  std::vector<DrawnRow> drawn = {};
};

struct FrameRecord {
  std::vector<WidgetRecord> widgets;
  // Characters drawn with the font's replacement glyph (a box) in this frame, if it was shown.
  int replacement_glyphs = 0;

  // The first widget with this label (and kind, and window when given).
  const WidgetRecord* find(std::string_view label, std::optional<WidgetKind> kind = std::nullopt,
                           std::string_view window = {}) const {
    for (const auto& widget : widgets) {
      if (widget.label != label) continue;
      if (kind && widget.kind != *kind) continue;
      if (!window.empty() && widget.window != window) continue;
      return &widget;
    }
    return nullptr;
  }

  // Labels of one kind in drawing order, optionally inside one window.
  std::vector<std::string> labels(WidgetKind kind, std::string_view window = {}) const {
    std::vector<std::string> found;
    for (const auto& widget : widgets) {
      if (widget.kind == kind && (window.empty() || widget.window == window)) {
        found.push_back(widget.label);
      }
    }
    return found;
  }
};

}  // namespace vesper::ui
