#pragma once
// Signs of what the program is doing, over the layout layer: a coloured mark at the end of a row,
// the hover text of the item just drawn, a passing notice, and the interface's clock for timing
// them.

#include <string>
#include <string_view>

#include "src/ui/context.hpp"

namespace vesper::ui {

// Seconds since the interface started, advanced from frame to frame as Dear ImGui counts them.
double frame_time();

// What a mark says, each drawn in a colour of its own that reads on light and dark themes alike.
enum class StatusTone {
  good,     // green: working as it should
  waiting,  // amber: on its way, or trying again
  trouble,  // red: failed
  idle,     // grey: nothing is tried until the user acts
};

// A small round mark at the right end of the item just drawn, recorded as a mark named `name`.
void mark_last_item(Context& ctx, StatusTone tone, std::string_view name);

// Shows `text` while the pointer rests on the item just drawn, and gives it to that item's record
// (so call it before anything else is recorded).
void hover_text_for_last_item(Context& ctx, const std::string& text);

// A small notice near the top right corner of the window, just below the top panel, over every
// other window, drawn at `opacity` (0 to 1); recorded as the window `id` holding a label `text`.
// `hover_text` shows while the pointer rests on it. It never covers what a floating window drawn
// before it in the frame shows (its title bar and items): it goes down the window's right edge,
// then its left, to the first place clear of them, and where there is none it is not drawn. A
// click on it is its own, never the widgets' beneath.
struct NoticeInput {
  bool shown = false;  // false: it waits for a clear corner
  bool hovered = false;
  bool clicked = false;
};
NoticeInput notice(Context& ctx, const char* id, std::string_view text, float opacity,
                   const char* hover_text);

}  // namespace vesper::ui
