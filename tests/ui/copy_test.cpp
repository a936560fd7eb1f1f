// Copying from the window: a right-click on a message offers its text and its line, on an Info
// line the line, and what reaches the clipboard is the text as held, in its logical order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <string>

#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ui::WidgetKind;

constexpr const char* head = "2024-05-01 18:04:09 - @ann: ";

class Copy : public GuiTest {
 protected:
  // Chooses the command of the menu a right-click on the widget opens; what it copied.
  std::string copied_through(std::string_view label, std::string_view window, std::string_view menu,
                             std::string_view command) {
    ImGui::SetClipboardText("");
    if (!right_click(label, window)) return "<no such widget>";
    if (!click(command, menu, WidgetKind::selectable)) return "<no such command>";
    frame();
    EXPECT_FALSE(gui.shows(menu, WidgetKind::window)) << "the menu stays after " << command;
    const char* held = ImGui::GetClipboardText();
    return held ? held : "";
  }
};

TEST_F(Copy, AMessageCopiesItsTextOrItsLineAsStored) {
  std::string long_text;
  while (long_text.size() < 4200)
    long_text += "long words ";
  const std::string cases[] = {
      "hello",
      "שלום עולם 123",            // drawn right to left, copied in logical order
      "مرحبا بالعالم",            // drawn in joined presentation forms, copied as stored
      "see שלום, then עולם!",     // mixed directions
      "first\nsecond\n\tthird ",  // line breaks, a tab and a trailing blank kept
      long_text,                  // long texts are drawn from a kept layout
  };
  for (const auto& text : cases) {
    auto lobby = server("lobby");
    app::append_message_once(lobby, text_message(1, text, "general"));
    app.active_servers = std::vector{lobby};
    app.selected_room_id = "general";
    frame();
    const std::string line = head + text;
    ASSERT_TRUE(gui.shows(line, WidgetKind::label, "message_panel")) << text;
    EXPECT_EQ(copied_through(line, "message_panel", "message_menu", "Copy text"), text);
    EXPECT_EQ(copied_through(line, "message_panel", "message_menu", "Copy line"), line);
  }
}

TEST_F(Copy, NoMenuWithoutARightClick) {
  auto lobby = server("lobby");
  app::append_message_once(lobby, text_message(1, "hello", "general"));
  app.active_servers = std::vector{lobby};
  app.selected_room_id = "general";
  frame();
  ASSERT_TRUE(click(std::string(head) + "hello", "message_panel"));
  EXPECT_FALSE(gui.shows("message_menu", WidgetKind::window));
  // A right-click on nothing opens no menu either.
  ASSERT_TRUE(right_click("message_panel", {}, WidgetKind::window));
  EXPECT_FALSE(gui.shows("message_menu", WidgetKind::window));
}

TEST_F(Copy, AnInfoLineCopiesAsItReads) {
  sign_in_locally();
  auto lobby = server("lobby");
  app::append_message_once(lobby, text_message(1, "שלום", "general"));
  app.active_servers = std::vector{lobby};
  app.show_info = true;
  frame();
  const auto info_labels = labels(WidgetKind::label, "Info");
  ASSERT_GE(info_labels.size(), 5u);
  const std::string record = info_labels[3];  // the server's, after the three saved values
  EXPECT_NE(record.find("שלום"), std::string::npos);
  const std::string lines[] = {
      "Saved username: Some(\"@ann:127.0.0.1\")",
      info_labels[1],  // the masked token
      record,
      info_labels.back(),  // the current user
  };
  for (const auto& line : lines) {
    EXPECT_EQ(copied_through(line, "Info", "line_menu", "Copy"), line);
  }
  EXPECT_EQ(copied_through("lobby", "Info", "line_menu", "Copy"), "lobby");
}

}  // namespace
}  // namespace vesper::testing_support
