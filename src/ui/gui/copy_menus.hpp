#pragma once
// Copying what the window shows: a message's text or its whole line, and a line of the Info
// window. What is copied is the text as it is held, in its logical order, never the order a
// right-to-left text is drawn in.

#include <string_view>

#include "src/ui/context.hpp"

namespace vesper::ui::gui {

// Call after a message's line is drawn: a right-click on it opens the message menu, whose
// commands copy the message's text and its line, `head` (its time and author) then `text`.
void offer_message_menu(Context& ctx, std::string_view head, std::string_view text);
// The message menu, where it is open; once per frame, in the window of the lines.
void message_menu(Context& ctx);

// Call after an Info line is drawn: a right-click on it opens a menu that copies it.
void offer_line_menu(Context& ctx, std::string_view text);
// That menu, where it is open; once per frame, in the window of the lines.
void line_menu(Context& ctx);

}  // namespace vesper::ui::gui
