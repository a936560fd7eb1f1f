// Room and server names too long for their panel: cut to what fits and ended in "…", shown whole
// under the pointer, and whole in the record.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "src/ui/layout.hpp"
#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ui::WidgetKind;

class LongNames : public GuiTest {};

// The test font draws every character, and the box it draws for those it lacks (the ellipsis and
// Hebrew), 7 pixels wide.
TEST_F(LongNames, ANameIsCutBetweenCharactersToFitWithItsEllipsis) {
  struct Case {
    std::string text;
    float width;
    std::string cut;
  };
  const Case cases[] = {
      {"general", 1000, "general"}, {"abcdefgh", 56, "abcdefgh"},
      {"abcdefgh", 55, "abcdef…"},  {"abcdefgh", 35, "abcd…"},
      {"abc defgh", 35, "abc…"},   // no blank before the ellipsis
      {"ééééééé", 35, "éééé…"},    // two bytes each, never split
      {"שלום עולם", 35, "שלום…"},  // the logical start, whatever the display order
      {"abcdefgh", 3, "…"},         {"", 0, ""},
  };
  frame();
  ImGui::NewFrame();
  for (const auto& c : cases) {
    EXPECT_EQ(ui::cut_to_width(c.text, c.width), c.cut) << c.text << " in " << c.width;
  }
  ImGui::EndFrame();
}

TEST_F(LongNames, ALongRoomOrServerNameEndsInAnEllipsisAndShowsWholeOnHover) {
  const std::string long_room = "a-room-whose-name-goes-on-far-beyond-the-panel-edge";
  const std::string long_server = "a-server-whose-name-goes-on-far-beyond-the-panel-edge";
  auto lobby = server(long_server);
  lobby.rooms = {room(1, "general"), room(2, long_room)};
  app.active_servers = std::vector{lobby, server("short")};
  app.selected_server_id = long_server;
  frame();
  struct Case {
    std::string name, window;
    bool cut;
  };
  const Case cases[] = {
      {long_room, "room_panel", true},
      {"general", "room_panel", false},
      {long_server, "server_panel", true},
      {"short", "server_panel", false},
  };
  for (const auto& c : cases) {
    const auto* row = gui.record.find(c.name, WidgetKind::selectable, c.window);
    ASSERT_TRUE(row) << c.name;
    EXPECT_EQ(row->text, c.cut ? c.name : "") << c.name;
  }
  // Under the pointer, a cut name shows whole beside it; a whole one shows nothing more.
  const auto tooltip_after_hovering = [&](const std::string& name, const std::string& window) {
    const auto* row = gui.record.find(name, WidgetKind::selectable, window);
    ImGui::GetIO().MousePos = ImVec2(row->rect.centre_x(), row->rect.centre_y());
    frame();
    frame();
    const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
    return tooltip != nullptr && tooltip->Active;
  };
  EXPECT_TRUE(tooltip_after_hovering(long_room, "room_panel"));
  EXPECT_FALSE(tooltip_after_hovering("general", "room_panel"));
  EXPECT_TRUE(tooltip_after_hovering(long_server, "server_panel"));

  // Clicked, the row selects the whole name.
  ASSERT_TRUE(click(long_room, "room_panel"));
  EXPECT_EQ(app.selected_room_id, long_room);
}

}  // namespace
}  // namespace vesper::testing_support
