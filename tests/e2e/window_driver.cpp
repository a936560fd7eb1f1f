#include "window_driver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "child_process.hpp"

namespace vesper::e2e {
namespace {

using shell::testing::run_program;

const ui::WidgetRecord* find(const ui::FrameRecord& frame, const WidgetName& widget) {
  return frame.find(widget.label, widget.kind, widget.window);
}

// Keys come as fast as xdotool sends them: the window holds a key pressed and released between two
// frames down for one frame, so none is lost.
constexpr const char* key_spacing_ms = "0";
constexpr int clear_attempts = 1;
constexpr const char* beyond_the_keymap_spacing_ms = "40";

}  // namespace

std::string describe(const ui::FrameRecord& frame) {
  std::string out;
  for (const auto& widget : frame.widgets) {
    fmt::format_to(std::back_inserter(out), "  {} \"{}\" in {} at {},{} {}x{}{}{}\n",
                   kind_name(widget.kind), widget.label, widget.window, widget.rect.x,
                   widget.rect.y, widget.rect.width, widget.rect.height,
                   widget.selected ? " selected" : "",
                   widget.text.empty() ? "" : " text \"" + widget.text + "\"");
  }
  return out.empty() ? "  (no widgets)\n" : out;
}

WindowDriver::WindowDriver(std::string xdotool, std::string display, FrameStream& frames)
    : xdotool_path_(std::move(xdotool)), display_(std::move(display)), frames_(frames) {}

bool WindowDriver::xdotool(std::initializer_list<std::string> arguments) {
  std::vector<std::string> command{xdotool_path_};
  command.insert(command.end(), arguments);
  // xdotool reads the text to type in the locale's encoding: without a UTF-8 locale it refuses
  // every character beyond ASCII.
  return run_program(command,
                     {{"PATH", "/usr/bin:/bin"}, {"DISPLAY", display_}, {"LC_ALL", "C.UTF-8"}},
                     patience)
      .has_value();
}

bool WindowDriver::find_window() {
  const auto found =
      run_program({xdotool_path_, "search", "--sync", "--onlyvisible", "--name", "^Vesper$"},
                  {{"PATH", "/usr/bin:/bin"}, {"DISPLAY", display_}}, patience);
  if (!found || found->empty()) return false;
  window_ = found->substr(0, found->find('\n'));
  return true;
}

bool WindowDriver::wait_for(const WidgetName& widget) {
  return wait_until([&](const ui::FrameRecord& frame) { return find(frame, widget) != nullptr; });
}

std::optional<std::string> WindowDriver::field_text(const WidgetName& field) const {
  const auto* found = find(frames_.latest(), field);
  if (!found) return std::nullopt;
  return found->text;
}

bool WindowDriver::click(const WidgetName& widget) {
  if (!wait_for(widget)) return false;
  const ui::Rect rect = find(frames_.latest(), widget)->rect;
  // The record is in the window's own pixels, as xdotool's --window moves are.
  return xdotool({"mousemove", "--window", window_,
                  std::to_string(static_cast<int>(std::lround(rect.centre_x()))),
                  std::to_string(static_cast<int>(std::lround(rect.centre_y()))), "click", "1"});
}

bool WindowDriver::press(const std::string& keys) {
  return xdotool({"key", "--delay", key_spacing_ms, keys});
}

bool WindowDriver::fill(const WidgetName& field, std::string_view text) {
  if (!click(field)) return false;
  const auto is_empty = [&](const ui::FrameRecord& frame) {
    const auto* found = find(frame, field);
    return found && found->text.empty();
  };
  for (int attempt = 0; attempt < clear_attempts && !is_empty(frames_.latest()); ++attempt) {
    if (!xdotool({"key", "--delay", key_spacing_ms, "ctrl+a", "BackSpace"})) return false;
    frames_.wait_until(is_empty, std::chrono::seconds(3));
  }
  if (!is_empty(frames_.latest())) return false;
  // Typed characters are queued by the backend, so they need no spacing; except those beyond the
  // keyboard's map, for which xdotool maps a spare key just before pressing it: the window must
  // read each press before the next character takes that key over.
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!xdotool(
          {"type", "--delay", ascii ? "0" : beyond_the_keymap_spacing_ms, std::string(text)})) {
    return false;
  }
  return wait_until([&](const ui::FrameRecord& frame) {
    const auto* found = find(frame, field);
    return found && found->text == text;
  });
}

}  // namespace vesper::e2e
