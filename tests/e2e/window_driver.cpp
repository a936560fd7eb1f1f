#include "window_driver.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "spare_keys.hpp"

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

// The character that starts at `at` in UTF-8 text, and its length in bytes.
std::pair<char32_t, std::size_t> character_at(std::string_view text, std::size_t at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
  char32_t character = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = 1; i < length && at + i < text.size(); ++i)
    character = (character << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3f);
  return {character, length};
}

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
  return click_with(widget, "1");
}

bool WindowDriver::right_click(const WidgetName& widget) {
  return click_with(widget, "3");
}

// A widget below or above its window's view is first scrolled to with the wheel, as a user would.
bool WindowDriver::scroll_into_view(const WidgetName& widget) {
  for (int turns = 0; turns < 100; ++turns) {
    const ui::FrameRecord frame = frames_.latest();
    const auto* found = find(frame, widget);
    if (!found) return false;
    const auto* holder = frame.find(found->window, ui::WidgetKind::window);
    const float middle = found->rect.centre_y();
    if (!holder || (middle > holder->rect.y && middle < holder->rect.bottom())) return true;
    const ui::Rect place = holder->rect;
    const std::string wheel = middle < place.y ? "4" : "5";
    if (!xdotool({"mousemove", "--window", window_,
                  std::to_string(static_cast<int>(std::lround(place.centre_x()))),
                  std::to_string(static_cast<int>(std::lround(place.centre_y()))), "click",
                  wheel})) {
      return false;
    }
    // The next frame that shows it moved.
    frames_.wait_until(
        [&](const ui::FrameRecord& next) {
          const auto* moved = find(next, widget);
          return !moved || moved->rect.y != found->rect.y;
        },
        std::chrono::seconds(3));
  }
  return false;
}

bool WindowDriver::click_with(const WidgetName& widget, const std::string& button) {
  if (!wait_for(widget) || !scroll_into_view(widget)) return false;
  const ui::Rect rect = find(frames_.latest(), widget)->rect;
  // The record is in the window's own pixels, as xdotool's --window moves are.
  return xdotool({"mousemove", "--window", window_,
                  std::to_string(static_cast<int>(std::lround(rect.centre_x()))),
                  std::to_string(static_cast<int>(std::lround(rect.centre_y()))), "click", button});
}

bool WindowDriver::resize(int width, int height) {
  if (!xdotool({"windowsize", window_, std::to_string(width), std::to_string(height)})) {
    return false;
  }
  return wait_until([&](const ui::FrameRecord& frame) {
    const auto* top = frame.find("top_panel", ui::WidgetKind::window);
    return top && std::lround(top->rect.width) == width;
  });
}

bool WindowDriver::drag(float x, float y, float by) {
  const auto at = [&](float dx) {
    return std::vector<std::string>{std::to_string(static_cast<int>(std::lround(x + dx))),
                                    std::to_string(static_cast<int>(std::lround(y)))};
  };
  const auto start = at(0);
  if (!xdotool({"mousemove", "--window", window_, start[0], start[1], "mousedown", "1"})) {
    return false;
  }
  // In steps, as a hand moves.
  constexpr int steps = 8;
  for (int step = 1; step <= steps; ++step) {
    const auto next = at(by * static_cast<float>(step) / steps);
    if (!xdotool({"mousemove", "--window", window_, next[0], next[1]})) return false;
  }
  return xdotool({"mouseup", "1"});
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
  // Typed characters are queued by the backend, so they need no spacing. Those beyond the
  // keyboard's map are typed a stretch at a time, each stretch's characters on spare keys of their
  // own until the field shows them (see SpareKeys).
  auto spare_keys = SpareKeys::open(display_);
  if (!spare_keys) return false;
  // One spare key stays free for xdotool, which looks for one before it types.
  const std::size_t room = spare_keys->count() > 0 ? spare_keys->count() - 1 : 0;
  std::size_t typed = 0;
  while (typed < text.size()) {
    std::vector<char32_t> beyond_ascii;
    std::size_t end = typed;
    while (end < text.size()) {
      const auto [character, length] = character_at(text, end);
      if (character >= 0x80 &&
          std::find(beyond_ascii.begin(), beyond_ascii.end(), character) == beyond_ascii.end()) {
        if (beyond_ascii.size() == room) break;
        beyond_ascii.push_back(character);
      }
      end += length;
    }
    if (end == typed || !spare_keys->bind(beyond_ascii)) return false;
    const std::string_view stretch = text.substr(typed, end - typed);
    if (!xdotool({"type", "--delay", key_spacing_ms, std::string(stretch)})) return false;
    const std::string_view shown = text.substr(0, end);
    if (!wait_until([&](const ui::FrameRecord& frame) {
          const auto* found = find(frame, field);
          return found && found->text == shown;
        })) {
      return false;
    }
    typed = end;
  }
  return true;
}

}  // namespace vesper::e2e
