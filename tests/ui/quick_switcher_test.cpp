// The ways between rooms by keyboard, drawn headless: Ctrl+K's "Go to" window, which finds a room
// or a server by part of its name, and Alt+Up and Alt+Down, which step through the room list.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/ui/gui/quick_switcher.hpp"
#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ::testing::ElementsAre;
using ui::WidgetKind;

class QuickSwitcher : public GuiTest {
 protected:
  void SetUp() override {
    sign_in_locally();
    auto lobby = server("lobby");
    lobby.rooms = {room(1, "general"), room(2, "News"), room(3, "random")};
    auto garden = server("garden", "127.0.0.1", 9);
    garden.rooms = {room(4, "roses"), room(5, "news-letters")};
    // A second record of the lobby (another address of the same id) adds nothing to the list.
    app.active_servers = std::vector{lobby, garden, lobby};
    frame();
  }

  void press(ImGuiKey key, std::initializer_list<ImGuiKey> modifiers = {}) {
    ImGuiIO& io = ImGui::GetIO();
    for (const ImGuiKey modifier : modifiers)
      io.AddKeyEvent(modifier, true);
    io.AddKeyEvent(key, true);
    frame();
    io.AddKeyEvent(key, false);
    for (const ImGuiKey modifier : modifiers)
      io.AddKeyEvent(modifier, false);
    frame();
  }

  void open_and_type(std::string_view text) {
    press(ImGuiKey_K, {ImGuiMod_Ctrl});
    for (int drawn = 0; gui.context.frame_wanted && drawn < 10; ++drawn)
      frame();
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    frame();
    frame();
  }

  std::vector<std::string> offered() const { return labels(WidgetKind::selectable, "Go to"); }
};

TEST_F(QuickSwitcher, PartOfANameOfAnyCaseFindsRoomsAndServersEachOnce) {
  using ui::gui::Destination;
  EXPECT_THAT(
      ui::gui::destinations(app, "NEWS"),
      ElementsAre(Destination{"lobby", true, "News"}, Destination{"garden", true, "news-letters"}));
  // A server's name offers the server and every room of it.
  EXPECT_THAT(ui::gui::destinations(app, "gard"),
              ElementsAre(Destination{"garden", false, ""}, Destination{"garden", true, "roses"},
                          Destination{"garden", true, "news-letters"}));
  EXPECT_EQ(ui::gui::destinations(app, "").size(), 7u);
  EXPECT_TRUE(ui::gui::destinations(app, "nothing like it").empty());
}

TEST_F(QuickSwitcher, CtrlKFindsArrowsChooseAndEnterGoesThere) {
  open_and_type("news");
  ASSERT_TRUE(gui.shows("Go to", WidgetKind::window));
  EXPECT_EQ(offered(), (std::vector<std::string>{"News — lobby", "news-letters — garden"}));
  EXPECT_TRUE(gui.record.find("News — lobby", WidgetKind::selectable)->selected);
  press(ImGuiKey_DownArrow);
  press(ImGuiKey_DownArrow);  // stays on the last
  EXPECT_TRUE(gui.record.find("news-letters — garden", WidgetKind::selectable)->selected);
  press(ImGuiKey_UpArrow);
  press(ImGuiKey_DownArrow);
  press(ImGuiKey_Enter);
  EXPECT_EQ(app.selected_server_id, "garden");
  EXPECT_EQ(app.selected_room_id, "news-letters");
  EXPECT_FALSE(gui.shows("Go to", WidgetKind::window));

  // A click goes there too; a server keeps no room of another server.
  open_and_type("lob");
  ASSERT_TRUE(click("lobby", "Go to", WidgetKind::selectable));
  EXPECT_EQ(app.selected_server_id, "lobby");
  EXPECT_EQ(app.selected_room_id, "");
  frame();
  EXPECT_FALSE(gui.shows("Go to", WidgetKind::window));
}

TEST_F(QuickSwitcher, EscapeClosesItWhateverThePreferenceAndNothingChanges) {
  app.selected_server_id = "lobby";
  app.selected_room_id = "general";
  open_and_type("ros");
  EXPECT_EQ(offered(), (std::vector<std::string>{"roses — garden"}));
  press(ImGuiKey_Escape);
  EXPECT_FALSE(gui.shows("Go to", WidgetKind::window));
  EXPECT_EQ(app.selected_room_id, "general");
  // Opened again, it starts afresh.
  open_and_type("");
  EXPECT_EQ(offered().size(), 7u);
  EXPECT_EQ(field_text("Room or server: ", "Go to"), "");
  open_and_type("zzz");
  EXPECT_TRUE(gui.shows("Nothing here is called that.", WidgetKind::label, "Go to"));
  press(ImGuiKey_Enter);
  EXPECT_EQ(app.selected_room_id, "general");
}

TEST_F(QuickSwitcher, AltUpAndAltDownStepThroughTheRoomList) {
  app.selected_server_id = "lobby";
  frame();
  press(ImGuiKey_DownArrow, {ImGuiMod_Alt});
  EXPECT_EQ(app.selected_room_id, "general");  // from none: the first
  press(ImGuiKey_DownArrow, {ImGuiMod_Alt});
  press(ImGuiKey_DownArrow, {ImGuiMod_Alt});
  press(ImGuiKey_DownArrow, {ImGuiMod_Alt});  // stays on the last
  EXPECT_EQ(app.selected_room_id, "random");
  press(ImGuiKey_UpArrow, {ImGuiMod_Alt});
  EXPECT_EQ(app.selected_room_id, "News");
  // Without Alt the arrows leave the selection alone.
  press(ImGuiKey_UpArrow);
  EXPECT_EQ(app.selected_room_id, "News");
  app.selected_room_id.clear();
  press(ImGuiKey_UpArrow, {ImGuiMod_Alt});
  EXPECT_EQ(app.selected_room_id, "random");  // from none: the last
  // No server selected: nothing to step through.
  app.selected_server_id.clear();
  app.selected_room_id.clear();
  press(ImGuiKey_DownArrow, {ImGuiMod_Alt});
  EXPECT_EQ(app.selected_room_id, "");
}

}  // namespace
}  // namespace vesper::testing_support
