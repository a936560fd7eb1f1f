#pragma once
// What the window shell and the GUI functions share for one frame: the display's scale, the theme
// the user chose, a request to close the window, the layout layer's own memory (panel widths, the
// area still free in this frame), the characters the fonts are asked for and, in tests, the record
// of every widget drawn.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "src/ui/glyph_demand.hpp"
#include "src/ui/record.hpp"
#include "src/ui/text_layout.hpp"

struct ImFont;

namespace vesper::ui {

enum class ThemePreference { light, dark, system };

// The rectangle of the window that no panel has taken yet in this frame, in pixels.
struct FreeArea {
  float x = 0, y = 0, width = 0, height = 0;
};

// A wrapped line of right-to-left text as last drawn: its first `fixed_length` bytes left to
// right, the rest an isolated run of the direction given, reordered and shaped.
struct ReorderedLine {
  std::size_t fixed_length = 0;
  bool right_to_left = false;
  std::string visual;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const {
    return std::hash<std::string_view>{}(text);
  }
};

// The signs the interface's own labels draw (the theme's choices, the Info, Preferences and send
// buttons, the jump to new messages, a reply's mark), held for shaped text from the start: the
// first frame finds them in the atlas, which then need not grow before the window shows.
inline constexpr std::string_view interface_signs = "☀🌙💻ℹ⚙✉↓↳";

struct Context {
  float scale = 1.0f;  // pixels per point
  ThemePreference theme = ThemePreference::system;
  bool close_requested = false;  // "Quit": the shell closes the window after this frame
  bool raise_requested = false;  // the shell brings the window up and focuses it after this frame
  bool frame_wanted = false;     // work is left for the next frame: draw it without waiting
  bool window_focused = true;    // the window has the keyboard focus of the desktop
  // Escape closes the floating window that has the keyboard (a preference: by default only a
  // window's close button does).
  bool keyboard_in_windows = false;
  ImFont* heading_font = nullptr;  // null: headings use the text font

  // Characters drawn or typed, which the shell adds to the fonts between frames. While
  // `redraw_allowed`, a frame that asked for new ones is drawn again once they are there, unseen.
  GlyphDemand glyphs{interface_signs};
  GlyphDemand heading_glyphs;
  bool redraw_allowed = false;

  // The layout layer's state; only src/ui/layout.cpp touches these.
  FreeArea free_area;
  std::map<std::string, float, std::less<>> panel_widths;  // in points, by panel identifier
  std::string resizing_panel;                              // the panel whose edge is dragged
  std::string current_window;                              // for the record
  int floating_windows = 0;                                // begun in this frame
  // What the floating windows drawn so far in this frame show: their title bars and the items in
  // view, where they lie. Kept off by the passing notice.
  std::vector<Rect> floating_items;
  bool in_floating_window = false;
  // Lines of right-to-left text drawn lately, by their logical text, so that a line in view is
  // not reordered again every frame.
  std::unordered_map<std::string, ReorderedLine, TextHash, std::equal_to<>> reordered;

  // Long texts the panels keep between frames, by a name of their choosing.
  std::map<std::string, KeptText, std::less<>> kept_texts;
  // Layouts of long labels drawn from texts the caller holds, by a name of its choosing.
  std::map<std::string, KeptLayout, std::less<>> kept_layouts;
  // Numbers the panels keep between frames, by a name of their choosing.
  std::map<std::string, std::uint64_t, std::less<>> kept_numbers;

  FrameRecord* record = nullptr;  // tests only: filled with every widget of the frame

  // What a panel keeps between frames that belongs to the window and not to the application (how
  // it laid out its content, say): one of each type, made empty on first use.
  template <class State>
  State& panel_state() {
    auto& held = panel_states[std::type_index(typeid(State))];
    if (!held) held = std::make_shared<State>();
    return *static_cast<State*>(held.get());
  }
  std::unordered_map<std::type_index, std::shared_ptr<void>> panel_states;
};

}  // namespace vesper::ui
