#include "src/ui/gui/copy_menus.hpp"

#include <string>

#include "src/ui/layout.hpp"

namespace vesper::ui::gui {
namespace {

// What the open menu copies, taken when it opened: the line may scroll out of view meanwhile.
struct MessageCopy {
  std::string text;
  std::string line;
};
struct LineCopy {
  std::string text;
};

constexpr const char* message_menu_id = "message_menu";
constexpr const char* line_menu_id = "line_menu";

}  // namespace

void offer_message_menu(Context& ctx, std::string_view head, std::string_view text) {
  if (!last_item_right_clicked()) return;
  auto& copy = ctx.panel_state<MessageCopy>();
  copy.text.assign(text);
  copy.line.assign(head).append(text);
  open_menu(message_menu_id);
}

void message_menu(Context& ctx) {
  Menu menu(ctx, message_menu_id);
  auto& copy = ctx.panel_state<MessageCopy>();
  if (!menu) {
    copy = {};  // a long message is not held on to
    return;
  }
  if (menu.command("Copy text")) set_clipboard_text(copy.text);
  if (menu.command("Copy line")) set_clipboard_text(copy.line);
}

void offer_line_menu(Context& ctx, std::string_view text) {
  if (!last_item_right_clicked()) return;
  ctx.panel_state<LineCopy>().text.assign(text);
  open_menu(line_menu_id);
}

void line_menu(Context& ctx) {
  Menu menu(ctx, line_menu_id);
  auto& copy = ctx.panel_state<LineCopy>();
  if (!menu) {
    copy = {};  // a server's record runs to megabytes
    return;
  }
  if (menu.command("Copy")) set_clipboard_text(copy.text);
}

}  // namespace vesper::ui::gui
