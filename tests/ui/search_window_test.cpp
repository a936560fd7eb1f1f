// "Search in room…": opened with Ctrl+F or from a room's menu, results as the query is typed,
// newest first with the match marked, and a click that brings the message into the view.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <imgui.h>

#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ui::WidgetKind;

// Expected lines start with this prefix. It is wrapped in std::string where used, since a char
// pointer and a literal cannot be joined with +.
constexpr const char* at = "2024-05-01 18:04:09 - ";
constexpr const char* search = "Search in room";

class SearchWindow : public GuiTest {
 protected:
  // Fills a single server before moving it into app, replacing any servers there, then selects
  // "general" and draws a frame, so the helpers below have a record to read.
  void show(std::vector<chat::Message> arriving) {
    auto lobby = server("lobby");
    for (auto& message : arriving)
      app::append_message_once(lobby, std::move(message));
    app.active_servers = std::vector{std::move(lobby)};
    app.selected_server_id = "lobby";
    app.selected_room_id = "general";
    frame();
  }
  std::vector<std::string> results() const { return labels(WidgetKind::selectable, search); }
  // Gathers the text under each mark of one name in one window, in the order recorded, so a caller
  // can check both the order and the number of marks.
  std::vector<std::string> marks(std::string_view name, std::string_view window) const {
    std::vector<std::string> found;
    for (const auto& widget : gui.record.widgets) {
      if (widget.kind == WidgetKind::mark && widget.label == name && widget.window == window)
        found.push_back(widget.text);
    }
    return found;
  }
  // Null when the message view drew no label with exactly this text, which is how a test tells a
  // message out of view from one in it.
  const ui::WidgetRecord* line(std::string_view text) const {
    return gui.record.find(text, WidgetKind::label, "message_panel");
  }
};

TEST_F(SearchWindow, CtrlFFindsAsTheQueryIsTypedNewestFirstWithTheMatchMarked) {
  // Message 4 holds the word but lies in "random", and message 2 lacks it, so 5, 3 and 1 remain.
  // Message 3 writes its é as e plus a combining accent, and the line break in 5 shows as a space.
  show({text_message(1, "Un café?"), text_message(2, "no"), text_message(3, "cafe\xcc\x81 time"),
        text_message(4, "cafe elsewhere", "random"), text_message(5, "CAFÉ\nbreak")});
  ASSERT_FALSE(gui.shows(search, WidgetKind::window));
  gui.press(app, ImGuiKey_F, {ImGuiMod_Ctrl});
  frame();
  ASSERT_TRUE(gui.shows(search, WidgetKind::window));

  // The field has the keyboard as the window opens: typing goes straight to it.
  ImGui::GetIO().AddInputCharactersUTF8("Cafe");
  frame();
  EXPECT_EQ(field_text("search_query", search), "Cafe");
  EXPECT_THAT(results(), ElementsAre(std::string(at) + "@ann: CAFÉ break",
                                     std::string(at) + "@ann: cafe\xcc\x81 time",
                                     std::string(at) + "@ann: Un café?"));
  // A mark carries the message's own spelling, not the query's, in the same order as the results.
  EXPECT_THAT(marks("found", search), ElementsAre("CAFÉ", "cafe\xcc\x81", "café"));
  EXPECT_TRUE(gui.shows("3 messages", WidgetKind::label, search));

  // Typed text adds to the field: "Cafe" becomes "Cafe t", which only "café time" continues with,
  // and then "Cafe tx", which nothing holds.
  ImGui::GetIO().AddInputCharactersUTF8(" t");
  frame();
  EXPECT_THAT(results(), ElementsAre(std::string(at) + "@ann: cafe\xcc\x81 time"));
  ImGui::GetIO().AddInputCharactersUTF8("x");
  frame();
  EXPECT_THAT(results(), IsEmpty());
  EXPECT_TRUE(gui.shows("No message holds this.", WidgetKind::label, search));
}

TEST_F(SearchWindow, ARoomsMenuSearchesThatRoomAndSeesWhatArrives) {
  // Built by hand because the room list needs both rooms. "general" stays selected, so finding
  // only the message in "random" shows that the menu's room is searched, not the selected one.
  auto lobby = server("lobby");
  lobby.rooms = {chat::Room{1, "general", false, false}, chat::Room{2, "random", false, false}};
  app::append_message_once(lobby, text_message(1, "lunch in general"));
  app::append_message_once(lobby, text_message(2, "lunch in random", "random"));
  app.active_servers = std::vector{std::move(lobby)};
  app.selected_server_id = "lobby";
  app.selected_room_id = "general";
  frame();
  ASSERT_TRUE(right_click("random", "room_panel", WidgetKind::selectable));
  ASSERT_TRUE(click("Search in room…", "room_menu", WidgetKind::selectable));
  frame();
  ASSERT_TRUE(type("search_query", search, "LUNCH"));
  EXPECT_THAT(results(), ElementsAre(std::string(at) + "@ann: lunch in random"));

  // The local lobby was moved from, so the message goes to the server app holds. The query is not
  // typed again, yet the next frame must list the newcomer first.
  app::append_message_once(app.active_servers->front(), text_message(3, "lunch again", "random"));
  frame();
  EXPECT_THAT(results(), ElementsAre(std::string(at) + "@ann: lunch again",
                                     std::string(at) + "@ann: lunch in random"));
  ASSERT_TRUE(click("×", search, WidgetKind::button));
  frame();
  EXPECT_FALSE(gui.shows(search, WidgetKind::window));
}

TEST_F(SearchWindow, AClickedResultIsBroughtIntoTheViewAndMarked) {
  std::vector<chat::Message> history;
  for (std::int64_t id = 1; id <= 3'000; ++id)
    history.push_back(text_message(id, "message number " + std::to_string(id)));
  show(std::move(history));
  for (int frames = 0; frames < 3; ++frames)
    frame();
  const std::string wanted = std::string(at) + "@ann: message number 1234";
  // The message must start out of view, or finding it after the click would prove nothing.
  ASSERT_EQ(line(wanted), nullptr);

  gui.press(app, ImGuiKey_F, {ImGuiMod_Ctrl});
  frame();
  // Ids end at 3000, so no longer number begins with 1234 and exactly one message matches.
  ImGui::GetIO().AddInputCharactersUTF8("number 1234");
  frame();
  ASSERT_THAT(results(), ElementsAre(wanted));
  ASSERT_TRUE(click(wanted, search, WidgetKind::selectable));
  frame();
  frame();
  const auto* shown = line(wanted);
  ASSERT_NE(shown, nullptr);
  // Marked for a moment, as any message the view is asked to show.
  const auto* marked = gui.record.find("marked", WidgetKind::mark, "message_panel");
  ASSERT_NE(marked, nullptr);
  // Both records are read with no frame drawn between them, so equal tops mean the mark lies on
  // the wanted line.
  EXPECT_EQ(marked->rect.y, shown->rect.y);
  EXPECT_THAT(marks("marked", "message_panel"), ::testing::SizeIs(1));
  // The result shows as the one picked.
  const auto* result = gui.record.find(wanted, WidgetKind::selectable, search);
  ASSERT_NE(result, nullptr);
  EXPECT_TRUE(result->selected);

  // Closed, the search leaves the view as it found it, scrolled where it was taken.
  ASSERT_TRUE(click("×", search, WidgetKind::button));
  frame();
  EXPECT_FALSE(gui.shows(search, WidgetKind::window));
  EXPECT_NE(line(wanted), nullptr);
}

}  // namespace
}  // namespace vesper::testing_support
