// The message view's memory of how it laid out each room: by server (address and id) and room,
// dropped when either goes, and never mistaken for another server's or another list's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "src/ui/gui/message_layout.hpp"
#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ::testing::ElementsAre;
using ui::WidgetKind;

class MessageLayoutMemory : public GuiTest {
 protected:
  types::CServer server_at(std::uint16_t port, std::string server_id,
                           std::vector<std::string> rooms) {
    auto record = server(std::move(server_id), "127.0.0.1", port);
    std::int64_t id = 1;
    for (auto& name : rooms)
      record.rooms.push_back(room(id++, std::move(name)));
    return record;
  }

  static void add(types::CServer& server, std::int64_t id, std::string roomid, std::string text) {
    app::append_message_once(server, text_message(id, std::move(text), std::move(roomid)));
  }

  std::size_t kept_rooms() { return gui.context.panel_state<ui::gui::MessageLayouts>().rooms(); }

  std::vector<std::string> message_lines() const {
    return gui.record.labels(WidgetKind::label, "message_panel");
  }
};

TEST_F(MessageLayoutMemory, KeptPerServerAndRoomUntilEitherGoes) {
  // One server id at two addresses: two servers, each with its own layouts.
  auto first = server_at(6001, "lobby", {"general", "dev"});
  auto second = server_at(6002, "lobby", {"general"});
  add(first, 1, "general", "one");
  add(first, 2, "dev", "elsewhere");
  add(second, 1, "general", "two");
  app.active_servers = std::vector{first, second};
  app.selected_room_id = "general";
  frame();
  EXPECT_EQ(kept_rooms(), 2u);
  app.selected_room_id = "dev";
  frame();
  EXPECT_EQ(kept_rooms(), 3u);

  // A room the server no longer lists goes, unless it is in view.
  (*app.active_servers)[0].rooms.erase((*app.active_servers)[0].rooms.begin());
  frame();
  EXPECT_EQ(kept_rooms(), 2u);
  (*app.active_servers)[0].rooms.clear();
  frame();
  EXPECT_EQ(kept_rooms(), 2u);
  EXPECT_THAT(message_lines(), ElementsAre("2024-05-01 18:04:09 - @ann: elsewhere"));

  // A server no longer listed goes with its rooms; a sign-out takes them all.
  app.active_servers->erase(app.active_servers->begin());
  frame();
  EXPECT_EQ(kept_rooms(), 1u);
  app.active_servers.reset();
  frame();
  EXPECT_EQ(kept_rooms(), 0u);
}

// A room in view that its server does not list (its messages still show) keeps its layout, so a
// long history there is laid out once and the window then rests.
TEST_F(MessageLayoutMemory, AnUnlistedRoomInViewIsLaidOutOnce) {
  auto lobby = server_at(6001, "lobby", {});
  for (std::int64_t id = 1; id <= 25'000; ++id)
    add(lobby, id, "gone", "message number " + std::to_string(id));
  app.active_servers = std::vector{std::move(lobby)};
  app.selected_room_id = "gone";
  int frames = 1;
  for (frame(); gui.context.frame_wanted && frames < 10; frame())
    ++frames;
  EXPECT_LT(frames, 10);
  frame();
  EXPECT_FALSE(gui.context.frame_wanted);
}

// A server's list replaced between two frames by another (at the same address, with the same id)
// is laid out afresh, not read through the old list's layout, whether shorter or longer.
TEST_F(MessageLayoutMemory, AReplacedListIsLaidOutAfresh) {
  for (const std::int64_t replacing : {1, 5}) {
    app.active_servers.reset();
    frame();
    auto lobby = server_at(6001, "lobby", {"general"});
    for (std::int64_t id = 1; id <= 3; ++id)
      add(lobby, id, "general", "first\nsecond\nthird");
    app.active_servers = std::vector{lobby};
    app.selected_room_id = "general";
    frame();
    ASSERT_EQ(message_lines().size(), 3u);

    auto replaced = server_at(6001, "lobby", {"general"});
    for (std::int64_t id = 11; id < 11 + replacing; ++id)
      add(replaced, id, "general", "short");
    app.active_servers = std::vector{replaced};
    frame();
    EXPECT_EQ(message_lines().size(), static_cast<std::size_t>(replacing));
    for (const auto& widget : gui.record.widgets) {
      if (widget.window != "message_panel" || widget.kind != WidgetKind::label) continue;
      EXPECT_EQ(widget.rect.height, ImGui::GetTextLineHeight()) << replacing;
    }
  }
}

// Every message is as far below the one before as any other, whatever the lines of that one: one
// line, lines broken in the text, or lines wrapped at the view's width.
TEST_F(MessageLayoutMemory, TheGapBelowAMessageIsTheSameWhateverItsLines) {
  std::string wrapping;
  for (int word = 0; word < 60; ++word)
    wrapping += "wrapping ";
  for (const std::string& tall : {std::string("first\nsecond\nthird"), wrapping}) {
    auto lobby = server_at(6001, "lobby", {"general"});
    add(lobby, 1, "general", "one");
    add(lobby, 2, "general", "two");
    add(lobby, 3, "general", tall);
    add(lobby, 4, "general", "after");
    app.active_servers = std::vector{lobby};
    app.selected_room_id = "general";
    frame();
    std::vector<ui::Rect> rows;
    for (const auto& widget : gui.record.widgets) {
      if (widget.window == "message_panel" && widget.kind == WidgetKind::label)
        rows.push_back(widget.rect);
    }
    ASSERT_EQ(rows.size(), 4u);
    ASSERT_GT(rows[2].height, 2.5f * ImGui::GetTextLineHeight());
    const float gap = rows[1].y - rows[0].bottom();
    EXPECT_GT(gap, 0);
    EXPECT_EQ(rows[2].y - rows[1].bottom(), gap);
    EXPECT_EQ(rows[3].y - rows[2].bottom(), gap) << tall.substr(0, 20);
  }
}

}  // namespace
}  // namespace vesper::testing_support
