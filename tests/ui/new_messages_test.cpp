// What the window shows of messages that arrive while it is drawn: the unread marks beside the
// room and server rows (with "@" where one names the user), the "↓ N new" button over the message
// list, following the end, and where each room opens.

#include <gtest/gtest.h>

#include <cstdio>

#include "src/ui/gui/messages.hpp"
#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ui::WidgetKind;
namespace events = chat::events;

class NewMessages : public GuiTest {
 protected:
  void SetUp() override {
    sign_in_locally();
    auto lobby = server("lobby");
    lobby.rooms = {room(1, "general"), room(2, "dev")};
    app.active_servers = std::vector{std::move(lobby)};
    app.selected_server_id = "lobby";
    app.selected_room_id = "general";
    // A history far longer than the view, at the top of which the view starts.
    std::vector<chat::Message> history;
    for (next_id = 1; next_id <= 200; ++next_id)
      history.push_back(message(next_id, "general"));
    deliver(std::move(history), false);
    scroll_messages_to_top();
  }

  chat::Message message(std::int64_t id, std::string roomid,
                        std::string userid = "@bob:127.0.0.1") {
    auto made = text_message(id, "message " + std::to_string(id), std::move(roomid));
    made.user.userid = std::move(userid);
    return made;
  }
  void deliver(std::vector<chat::Message> messages, bool live = true) {
    app::EventBatch batch{"lobby", {}, "127.0.0.1", nowhere_port, live};
    for (auto& one : messages) {
      const auto id = one.id;
      batch.events.emplace_back(id, events::NewMessage{std::move(one)});
    }
    app.event_channel.sender.send(std::move(batch));
    frame();
    frame();  // the layout of appended messages may take a frame of its own
  }
  void post(std::string roomid, std::string userid = "@bob:127.0.0.1") {
    deliver({message(next_id++, std::move(roomid), std::move(userid))});
  }
  void post_text(std::string roomid, std::string text) {
    auto made = message(next_id++, std::move(roomid));
    made.data = chat::content::Text{std::move(text)};
    deliver({std::move(made)});
  }
  bool new_rule_shown() const {
    return gui.record.find("New", WidgetKind::separator, "message_panel") != nullptr;
  }
  // Fills the room with `count` messages that are not news.
  void history_of(std::string roomid, int count) {
    std::vector<chat::Message> history;
    for (int i = 0; i < count; ++i)
      history.push_back(message(next_id++, roomid));
    deliver(std::move(history), false);
  }

  // The message lines drawn: only those in view are.
  bool line_in_view(std::int64_t id) const {
    const std::string text = ": message " + std::to_string(id);
    for (const auto& widget : gui.record.widgets) {
      if (widget.kind != WidgetKind::label || widget.window != "message_panel") continue;
      if (widget.label.size() >= text.size() &&
          widget.label.compare(widget.label.size() - text.size(), text.size(), text) == 0) {
        return true;
      }
    }
    return false;
  }
  const ui::WidgetRecord* jump_button() const {
    for (const auto& widget : gui.record.widgets) {
      if (widget.kind == WidgetKind::button && widget.label.rfind("↓ ", 0) == 0) return &widget;
    }
    return nullptr;
  }
  std::string mark(std::string_view row, std::string_view panel) const {
    const auto* widget = gui.record.find(row, WidgetKind::selectable, panel);
    return widget ? widget->text : "<no such row>";
  }
  void scroll_up() {
    ImGui::GetIO().MousePos = ImVec2(600, 300);
    ImGui::GetIO().AddMouseWheelEvent(0, 3);
    frame();
    frame();
  }
  void jump_to_the_end_by_hand() {
    ImGui::GetIO().MousePos = ImVec2(600, 300);
    ImGui::GetIO().AddMouseWheelEvent(0, -1000);
    frame();
    frame();
  }
  void jump_to_the_end() {
    ASSERT_NE(jump_button(), nullptr);
    ASSERT_TRUE(click(jump_button()->label, "message_panel", WidgetKind::button));
    frame();
  }

  std::int64_t next_id = 1;
};

TEST_F(NewMessages, MarksCountWhatOthersWroteInRoomsNotShown) {
  post("dev");
  post("dev");
  post("dev", "@ann:127.0.0.1");  // the user's own
  post("general");                // the room shown
  EXPECT_EQ(mark("dev", "room_panel"), "2");
  EXPECT_EQ(mark("general", "room_panel"), "");
  EXPECT_EQ(mark("lobby", "server_panel"), "2");

  ASSERT_TRUE(click("dev", "room_panel"));
  frame();
  EXPECT_EQ(mark("dev", "room_panel"), "");
  EXPECT_EQ(mark("lobby", "server_panel"), "");

  post("general");
  EXPECT_EQ(mark("general", "room_panel"), "1");
  app.forget_account();  // the next account starts with no marks
  sign_in_locally();
  app.active_servers = std::vector{server("lobby")};
  app.active_servers->front().rooms = {room(1, "general")};
  app.selected_server_id = "lobby";
  frame();
  EXPECT_EQ(mark("general", "room_panel"), "");
}

TEST_F(NewMessages, ArrivalsBelowTheViewShowAButtonThatJumpsToTheEnd) {
  EXPECT_TRUE(line_in_view(1));
  EXPECT_EQ(jump_button(), nullptr);  // the history is not news

  post("general");
  post("general", "@ann:127.0.0.1");  // the user's own message is below the view as well
  post("dev");                        // another room's is not in this list
  ASSERT_NE(jump_button(), nullptr);
  EXPECT_EQ(jump_button()->label, "↓ 2 new");
  EXPECT_TRUE(line_in_view(1));  // the view stays where it was

  jump_to_the_end();
  EXPECT_TRUE(line_in_view(next_id - 2));
  EXPECT_FALSE(line_in_view(1));
  EXPECT_EQ(jump_button(), nullptr);

  // At the end the view still stays put: what arrives next is below it, and the button says so.
  post("general");
  EXPECT_FALSE(line_in_view(next_id - 1));
  ASSERT_NE(jump_button(), nullptr);
  EXPECT_EQ(jump_button()->label, "↓ 1 new");
  EXPECT_TRUE(gui.context.frame_wanted == false);  // nothing asks for frames while it waits
}

TEST_F(NewMessages, ScrollingToTheEndByHandTakesTheButtonAway) {
  post("general");
  ASSERT_NE(jump_button(), nullptr);
  ImGui::GetIO().MousePos = ImVec2(600, 300);
  ImGui::GetIO().AddMouseWheelEvent(0, -1000);
  frame();
  frame();
  EXPECT_TRUE(line_in_view(next_id - 1));
  EXPECT_EQ(jump_button(), nullptr);
}

TEST_F(NewMessages, FollowingKeepsAViewAtTheEndThere) {
  app.preferences.follow_new_messages = true;
  post("general");
  jump_to_the_end();
  for (int i = 0; i < 3; ++i) {
    post("general");
    frame();
    EXPECT_TRUE(line_in_view(next_id - 1));
    EXPECT_EQ(jump_button(), nullptr);
    EXPECT_FALSE(gui.context.frame_wanted);  // once there, it asks for no more frames
  }
  // A longer composer leaves a shorter list: the end stays in view.
  app.message_text = "one\ntwo\nthree\nfour";
  frame();
  frame();
  EXPECT_TRUE(line_in_view(next_id - 1));

  // A view the user scrolled up from the end stays where it is.
  scroll_up();
  post("general");
  frame();
  EXPECT_FALSE(line_in_view(next_id - 1));
  ASSERT_NE(jump_button(), nullptr);
  EXPECT_EQ(jump_button()->label, "↓ 1 new");
}

TEST_F(NewMessages, AMentionAmongTheUnreadPutsAnAtBesideTheCount) {
  post("dev");
  EXPECT_EQ(mark("dev", "room_panel"), "1");
  post_text("dev", "@ann: lunch?");
  post_text("dev", "@ann:127.0.0.1.example is someone else");
  EXPECT_EQ(mark("dev", "room_panel"), "@ 3");
  ASSERT_TRUE(click("dev", "room_panel"));
  frame();
  post("dev", "@ann:127.0.0.1");  // the user's own never names them
  ASSERT_TRUE(click("general", "room_panel"));
  frame();
  post("dev");
  EXPECT_EQ(mark("dev", "room_panel"), "1");
}

// A room first shown opens at its end, or at its first unread message under the rule "New"; a
// room shown before opens where it was left.
TEST_F(NewMessages, ARoomOpensAtItsEndAtItsFirstUnreadOrWhereItWasLeft) {
  history_of("dev", 200);
  const std::int64_t last_of_dev = next_id - 1;
  ASSERT_TRUE(click("dev", "room_panel"));
  frame();
  frame();
  EXPECT_TRUE(line_in_view(last_of_dev));
  EXPECT_FALSE(new_rule_shown());

  // Back in general, which was left at its top, while dev gets news.
  ASSERT_TRUE(click("general", "room_panel"));
  frame();
  frame();
  EXPECT_TRUE(line_in_view(1));
  const std::int64_t first_unread = next_id;
  for (int i = 0; i < 40; ++i)
    post("dev");
  ASSERT_TRUE(click("dev", "room_panel"));
  frame();
  frame();
  EXPECT_TRUE(new_rule_shown());
  EXPECT_TRUE(line_in_view(first_unread));
  EXPECT_TRUE(line_in_view(first_unread - 1));  // a line of what came before it
  EXPECT_FALSE(line_in_view(last_of_dev - 30));
  const auto* rule = gui.record.find("New", WidgetKind::separator, "message_panel");
  const auto* line = [&]() -> const ui::WidgetRecord* {
    for (const auto& widget : gui.record.widgets) {
      if (widget.kind == WidgetKind::label &&
          widget.label.ends_with(": message " + std::to_string(first_unread))) {
        return &widget;
      }
    }
    return nullptr;
  }();
  ASSERT_TRUE(rule && line);
  EXPECT_LT(rule->rect.y, line->rect.y);
  // Below the view: the news under what the view shows, and no more.
  ASSERT_NE(jump_button(), nullptr);

  // The rule goes with the room; dev opens where it was left next time.
  ASSERT_TRUE(click("general", "room_panel"));
  frame();
  ASSERT_TRUE(click("dev", "room_panel"));
  frame();
  frame();
  EXPECT_FALSE(new_rule_shown());
  EXPECT_TRUE(line_in_view(first_unread));
}

TEST_F(NewMessages, TheButtonCountsOnlyWhatLiesBelowTheView) {
  jump_to_the_end_by_hand();
  ASSERT_TRUE(line_in_view(next_id - 1));
  std::vector<chat::Message> news;
  for (int i = 0; i < 30; ++i)
    news.push_back(message(next_id++, "general"));
  deliver(std::move(news));
  ASSERT_NE(jump_button(), nullptr);
  EXPECT_EQ(jump_button()->label, "↓ 30 new");
  // Scrolled down a little: what came into view is no longer counted.
  ImGui::GetIO().MousePos = ImVec2(600, 300);
  ImGui::GetIO().AddMouseWheelEvent(0, -1);
  frame();
  frame();
  ASSERT_NE(jump_button(), nullptr);
  int below = 0;
  ASSERT_EQ(std::sscanf(jump_button()->label.c_str(), "↓ %d new", &below), 1);
  EXPECT_GT(below, 0);
  EXPECT_LT(below, 30);
  // The last message drawn starts in view; those counted all start below it.
  EXPECT_TRUE(line_in_view(next_id - below - 1));
  EXPECT_FALSE(line_in_view(next_id - below));
}

// The call a search result makes: the room's message brought into view, wherever the view was.
TEST_F(NewMessages, AMessageAskedForIsBroughtIntoView) {
  ASSERT_TRUE(line_in_view(1));
  ui::gui::show_message(gui.context, app.active_servers->front().address(), "general", 150);
  frame();
  frame();
  EXPECT_TRUE(line_in_view(150));
  EXPECT_FALSE(line_in_view(1));
  EXPECT_TRUE(gui.context.frame_wanted);  // its band fades

  // Asked for in a room not shown yet: brought into view once it is.
  history_of("dev", 100);
  const std::int64_t in_dev = next_id - 90;
  ui::gui::show_message(gui.context, app.active_servers->front().address(), "dev", in_dev);
  ASSERT_TRUE(click("dev", "room_panel"));
  frame();
  frame();
  EXPECT_TRUE(line_in_view(in_dev));
  EXPECT_FALSE(line_in_view(next_id - 1));
}

}  // namespace
}  // namespace vesper::testing_support
