#pragma once
// Drives the real window as a user would, through xdotool on the test's X display, finding each
// widget by its label in the newest frame the program reported.

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "frame_stream.hpp"

namespace vesper::e2e {

// The widgets of a frame, one per line, for failure messages.
std::string describe(const ui::FrameRecord& frame);

// Which widget: its label, kind and the panel or window it sits in.
struct WidgetName {
  std::string_view label;
  ui::WidgetKind kind;
  std::string_view window;
};

class WindowDriver {
 public:
  // How long to wait for the window to show what an action should bring.
  static constexpr std::chrono::seconds patience{20};

  WindowDriver(std::string xdotool, std::string display, FrameStream& frames);

  // Waits for the program's window to be mapped; false if it does not appear.
  bool find_window();

  // Waits for the widget, then clicks the middle of it (with the right button: right_click).
  bool click(const WidgetName& widget);
  bool right_click(const WidgetName& widget);
  // Presses keys as xdotool names them ("ctrl+v") in the window that has the keyboard.
  bool press(const std::string& keys);
  // Sets the window's size in pixels, as a user dragging its corner would, and waits until a
  // frame is drawn at that size.
  bool resize(int width, int height);
  // Presses the left button at (x, y) of the window, moves to (x + by, y) and lets go there.
  bool drag(float x, float y, float by);
  // Clicks a field, empties it and types `text`; true once the field holds exactly `text`.
  bool fill(const WidgetName& field, std::string_view text);

  bool wait_until(const std::function<bool(const ui::FrameRecord&)>& holds) {
    return frames_.wait_until(holds, patience);
  }
  bool wait_for(const WidgetName& widget);

  // The field's text in the newest frame, or absent if the field is not drawn.
  std::optional<std::string> field_text(const WidgetName& field) const;

 private:
  bool xdotool(std::initializer_list<std::string> arguments);
  bool click_with(const WidgetName& widget, const std::string& button);
  bool scroll_into_view(const WidgetName& widget);

  std::string xdotool_path_;
  std::string display_;
  FrameStream& frames_;
  std::string window_;  // the X window id, as xdotool prints it
};

}  // namespace vesper::e2e
