// The server list, the room list, the message view with its composer, and the add dialogs, drawn
// headless and clicked by label.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/servers.hpp"
#include "src/ui/gui/message_line.hpp"
#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ui::WidgetKind;

// The tests set the fields of `app` directly, draw a frame, and read the outcome from `gui.record`
// and from `app` again. No window or real input device takes part.
class ChatPanels : public GuiTest {
 protected:
  // Room ids count up from 1 in the order of the names, so {"general", "dev"} become rooms 1 and
  // 2.
  types::CServer server_with_rooms(std::string server_id, bool is_admin,
                                   std::vector<std::string> rooms) {
    auto record = server(std::move(server_id));
    record.is_admin = is_admin;
    std::int64_t id = 1;
    for (auto& name : rooms)
      record.rooms.push_back(room(id++, std::move(name)));
    return record;
  }

  // Only the author is replaced after text_message has built the message. Its timestamp stays,
  // which is why the lines expected below all begin with 2024-05-01 18:04:09.
  static chat::Message message_in(std::int64_t id, std::string roomid, std::string text,
                                  std::string userid = "@ann:localhost") {
    auto message = text_message(id, std::move(text), std::move(roomid));
    message.user.userid = std::move(userid);
    return message;
  }

  std::vector<std::string> message_lines() const {
    return gui.record.labels(WidgetKind::label, "message_panel");
  }
};

// ---------------------------------------------------------------------------------------------
// Server list

TEST_F(ChatPanels, ServerListButtonsFollowTheUserAndTheSelection) {
  // "+" depends on the user alone and "-" on a non-empty selection alone, so the cases vary the
  // two independently.
  struct Case {
    bool signed_in;
    const char* selected;
    std::vector<std::string> buttons;
  };
  const Case cases[] = {
      {false, "", {}},
      {false, "lobby", {"-"}},  // "-" does not depend on the user
      {true, "", {"+"}},
      {true, "gone", {"+", "-"}},  // a selected id no longer listed still shows "-"
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.signed_in ? "signed in, " : "signed out, ") + c.selected);
    // All cases share one `app`, so the user signed in by an earlier case has to go before this
    // one is set up.
    app.forget_account();
    if (c.signed_in) sign_in_locally();
    app.active_servers = std::vector{server("lobby")};
    app.selected_server_id = c.selected;
    frame();
    EXPECT_EQ(labels(WidgetKind::button, "server_panel"), c.buttons);
    EXPECT_THAT(labels(WidgetKind::heading, "server_panel"), ElementsAre("Servers"));
  }
}

TEST_F(ChatPanels, ClickingAServerSelectsItAndClickingItAgainDeselects) {
  // The repeated "lobby" is deliberate: selection works by id, and the end of the test counts how
  // many entries light up for it.
  app.active_servers = std::vector{server("lobby"), server("dev"), server("lobby")};
  frame();
  EXPECT_THAT(labels(WidgetKind::selectable, "server_panel"), ElementsAre("lobby", "dev", "lobby"));

  // Filled by hand so that the click has something to clear: a room chosen on one server must not
  // stay selected on the next.
  app.selected_room_id = "general";
  ASSERT_TRUE(click("dev", "server_panel"));
  EXPECT_EQ(app.selected_server_id, "dev");
  EXPECT_EQ(app.selected_room_id, "");

  app.selected_room_id = "general";
  ASSERT_TRUE(click("lobby", "server_panel"));
  EXPECT_EQ(app.selected_server_id, "lobby");
  EXPECT_EQ(app.selected_room_id, "");
  // The highlights are read from a frame that began with the new selection already in place.
  frame();
  // Two servers with one id are highlighted together.
  int highlighted = 0;
  for (const auto& widget : gui.record.widgets) {
    if (widget.window == "server_panel" && widget.kind == WidgetKind::selectable &&
        widget.selected) {
      ++highlighted;
    }
  }
  EXPECT_EQ(highlighted, 2);

  // Clicking the id that is already selected empties the selection, and with it goes the "-"
  // button.
  ASSERT_TRUE(click("lobby", "server_panel"));
  EXPECT_EQ(app.selected_server_id, "");
  frame();
  EXPECT_FALSE(gui.shows("-", WidgetKind::button, "server_panel"));
}

TEST_F(ChatPanels, LeavingWithoutAUserOrAListedServerDoesNothing) {
  app.selected_server_id = "lobby";
  frame();
  ASSERT_TRUE(click("-", "server_panel"));  // no server list
  app.active_servers = std::vector{server("lobby")};
  frame();
  ASSERT_TRUE(click("-", "server_panel"));  // no user
  // The condition is never met, so frames are drawn for the whole 200 ms. That gives a leave job
  // started by mistake the time to fail and be logged.
  frames_until([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(log.count_starting(err, "Error leaving server: "), 0u);
  EXPECT_EQ(app.active_servers->size(), 1u);
}

TEST_F(ChatPanels, AFailedLeaveKeepsTheServerListedAndSelected) {
  sign_in_locally();
  app.active_servers = std::vector{broken_server("lobby")};
  app.selected_server_id = "lobby";
  frame();
  ASSERT_TRUE(click("-", "server_panel"));
  // The logged error marks the end of the job. Checked any earlier, an unchanged list would prove
  // nothing, since the answer could still be on its way.
  EXPECT_TRUE(gui_frames_until([&] { return log.count(err, "Error leaving server: RPCError"); }));
  EXPECT_EQ(app.selected_server_id, "lobby");
  EXPECT_EQ(app.active_servers->size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Room list

TEST_F(ChatPanels, RoomButtonsAreForAdministratorsOfTheShownServer) {
  // A member gets no buttons whatever is selected. For an administrator "-" needs only a non-empty
  // room id, listed or not, as the "gone" case shows. No case signs in, so the buttons do not
  // depend on a user.
  struct Case {
    bool is_admin;
    const char* selected_room;
    std::vector<std::string> buttons;
  };
  const Case cases[] = {
      {false, "", {}},
      {false, "general", {}},
      {true, "", {"+"}},
      {true, "general", {"+", "-"}},
      {true, "gone", {"+", "-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.is_admin ? "admin, " : "member, ") + c.selected_room);
    app.active_servers = std::vector{server_with_rooms("lobby", c.is_admin, {"general", "dev"})};
    app.selected_server_id = "lobby";
    app.selected_room_id = c.selected_room;
    frame();
    EXPECT_EQ(labels(WidgetKind::button, "room_panel"), c.buttons);
    EXPECT_THAT(labels(WidgetKind::selectable, "room_panel"), ElementsAre("general", "dev"));
  }
}

// With two servers of one id, both the rooms and the administrator's right come from the later
// one: "second" is listed, and "+" appears although the first "lobby" has is_admin false.
TEST_F(ChatPanels, RoomsAreThoseOfTheLastServerWithTheSelectedId) {
  app.active_servers = std::vector{server_with_rooms("lobby", false, {"first"}),
                                   server_with_rooms("lobby", true, {"second"})};
  frame();
  EXPECT_THAT(labels(WidgetKind::selectable, "room_panel"), IsEmpty());  // nothing selected
  EXPECT_THAT(labels(WidgetKind::heading, "room_panel"), ElementsAre("Rooms"));

  app.selected_server_id = "lobby";
  frame();
  EXPECT_THAT(labels(WidgetKind::selectable, "room_panel"), ElementsAre("second"));
  EXPECT_EQ(labels(WidgetKind::button, "room_panel"), std::vector<std::string>{"+"});

  ASSERT_TRUE(click("second", "room_panel"));
  EXPECT_EQ(app.selected_room_id, "second");
  // The same toggle as in the server list: a second click on the selected room deselects it.
  ASSERT_TRUE(click("second", "room_panel"));
  EXPECT_EQ(app.selected_room_id, "");
  ASSERT_TRUE(click("+", "room_panel"));
  EXPECT_TRUE(app.show_add_room);
}

TEST_F(ChatPanels, SidePanelsResizeByTheirInnerEdgeDownToTheMinimum) {
  frame();
  const auto* panel = gui.record.find("server_panel", WidgetKind::window);
  ASSERT_TRUE(panel);
  EXPECT_EQ(panel->rect.width, 200);
  EXPECT_EQ(gui.record.find("room_panel", WidgetKind::window)->rect.x, panel->rect.right());

  ImGuiIO& io = ImGui::GetIO();
  // The mouse rests 2 pixels inside the edge for one frame before the button goes down, so the
  // press lands on an edge that is already hovered.
  io.MousePos = ImVec2(panel->rect.right() - 2, panel->rect.centre_y());
  frame();
  io.MouseDown[0] = true;
  frame();
  // Ten steps of 20 pixels move the mouse 200 to the left, from 198 to -2. Followed exactly, that
  // would leave the panel no width at all, so the 96 found below is the minimum holding.
  for (int step = 0; step < 10; ++step) {
    io.MousePos.x -= 20;
    frame();
  }
  io.MouseDown[0] = false;
  frame();
  // Looked up again, because `panel` was found in the record of an earlier frame. The room panel
  // must have moved along with the edge, leaving no gap.
  EXPECT_EQ(gui.record.find("server_panel", WidgetKind::window)->rect.width, 96);
  EXPECT_EQ(gui.record.find("room_panel", WidgetKind::window)->rect.x, 96);
}

// ---------------------------------------------------------------------------------------------
// Message view

TEST(MessageLine, ReadsTimeInUtcThenAuthorThenText) {
  // The author is the user id up to its first colon, so "@bob:chat:5051" gives "@bob", and an id
  // without a colon is shown whole. The first time lies half an hour before the new year, so a
  // clock one hour ahead of UTC would already show 2027.
  struct Case {
    std::int64_t seconds;
    std::string userid, text, line;
  };
  const Case cases[] = {
      {1798759800, "@bob:localhost", "hello", "2026-12-31 23:30:00 - @bob: hello"},
      {1798759800, "@bob:chat:5051", "x", "2026-12-31 23:30:00 - @bob: x"},
      {0, "", "", "1970-01-01 00:00:00 - : "},
      {1714586649, "nobody", "two\nlines", "2024-05-01 18:04:09 - nobody: two\nlines"},
  };
  for (const auto& c : cases) {
    chat::Message message = text_message(1, c.text);
    // The largest part below a second: the expected lines still end in the whole second, so the
    // fraction is cut off and not rounded up.
    message.timestamp = Timestamp{c.seconds, 999'999'999};
    message.user.userid = c.userid;
    std::string line;
    ui::gui::format_message_line(types::view_of(message), line);
    EXPECT_EQ(line, c.line);
  }
}

TEST_F(ChatPanels, TheViewListsTextMessagesOfTheSelectedRoomFromEveryServer) {
  auto lobby = server("lobby");
  auto other = server("other");
  app::append_message_once(lobby, message_in(1, "general", "one"));
  app::append_message_once(lobby, message_in(2, "dev", "elsewhere"));
  auto reaction = message_in(3, "general", "");
  // Turned into a reaction while keeping its room, so that its kind is the one reason for leaving
  // it out of the view.
  reaction.data = chat::content::Reaction{};
  app::append_message_once(lobby, reaction);
  app::append_message_once(lobby, message_in(4, "general", "two", "@bob:h:1"));
  // Shares id 1 with a message of the first server. Both must be shown, since an id identifies a
  // message only within its own server.
  app::append_message_once(other, message_in(1, "general", "from the other server"));
  app.active_servers = std::vector{lobby, other};
  app.selected_room_id = "general";
  frame();
  EXPECT_THAT(message_lines(),
              ElementsAre("2024-05-01 18:04:09 - @ann: one", "2024-05-01 18:04:09 - @bob: two",
                          "2024-05-01 18:04:09 - @ann: from the other server"));

  // An empty room id means that no room is selected, not that messages of every room are wanted.
  app.selected_room_id = "";
  frame();
  EXPECT_THAT(message_lines(), IsEmpty());
}

TEST_F(ChatPanels, OnlyTheRowsInViewAreDrawn) {
  auto lobby = server("lobby");
  // Odd ids go to "general", which makes 10 000 rows there, and every id divisible by 7 has three
  // lines. The last odd id, 19999, is 7 × 2857, so the room ends in a tall row that the end of the
  // test can recognise.
  for (std::int64_t id = 1; id <= 20'000; ++id) {
    const bool tall = id % 7 == 0;
    app::append_message_once(
        lobby, message_in(id, id % 2 ? "general" : "dev", tall ? "first\nsecond\nthird" : "line"));
  }
  app.active_servers = std::vector{std::move(lobby)};
  app.selected_room_id = "general";
  frame();
  frame();
  const auto shown = message_lines();
  ASSERT_FALSE(shown.empty());
  // A generous bound on what fits in the view. What matters is that it is far below the 10 000
  // rows of the room.
  EXPECT_LT(shown.size(), 60u);
  EXPECT_EQ(shown.front(), "2024-05-01 18:04:09 - @ann: line");

  // Rows never overlap, multi-line ones included.
  float bottom = 0;
  for (const auto& widget : gui.record.widgets) {
    if (widget.window != "message_panel" || widget.kind != WidgetKind::label) continue;
    // Each row has to start at or below the bottom of the one recorded before it, so a three-line
    // message counted as one line high would fail here.
    EXPECT_GE(widget.rect.y, bottom);
    bottom = widget.rect.bottom();
  }

  // Scrolled to the end, the last stored message of the room is in view.
  ImGuiIO& io = ImGui::GetIO();
  const auto* composer = gui.record.find("Send a message...", WidgetKind::text_field);
  ASSERT_TRUE(composer);
  // ImGui sends the wheel to the window under the mouse, so the pointer is put 50 pixels above the
  // composer, over the messages.
  io.MousePos = ImVec2(composer->rect.centre_x(), composer->rect.y - 50);
  // The view stops at its end, so the loop may overshoot: it only has to be long enough to cross
  // all 10 000 rows.
  for (int wheel = 0; wheel < 300; ++wheel) {
    io.MouseWheel = -50;
    frame();
  }
  io.MouseWheel = 0;
  frame();
  const auto at_end = message_lines();
  ASSERT_FALSE(at_end.empty());
  EXPECT_LT(at_end.size(), 60u);
  EXPECT_EQ(at_end.back(), "2024-05-01 18:04:09 - @ann: first\nsecond\nthird");  // 19999
}

TEST_F(ChatPanels, LongMessagesWrapAtTheViewsWidthAndPushTheNextRowDown) {
  auto lobby = server("lobby");
  std::string long_text;
  for (int word = 0; word < 60; ++word)
    long_text += "wrapping ";
  app::append_message_once(lobby, message_in(1, "general", long_text));
  app::append_message_once(lobby, message_in(2, "general", "after"));
  app.active_servers = std::vector{std::move(lobby)};
  app.selected_room_id = "general";
  frame();
  const auto* panel = gui.record.find("message_panel", WidgetKind::window);
  // Copies, not pointers into the record, because the first row is still needed after further
  // frames have been drawn.
  std::vector<ui::WidgetRecord> rows;
  for (const auto& widget : gui.record.widgets) {
    if (widget.window == "message_panel" && widget.kind == WidgetKind::label)
      rows.push_back(widget);
  }
  ASSERT_EQ(rows.size(), 2u);
  // More than two and a half line heights means at least three lines. The text has 60 words of 9
  // characters each, spaces included, 540 in all.
  EXPECT_GT(rows[0].rect.height, 2.5f * ImGui::GetTextLineHeight());
  EXPECT_LE(rows[0].rect.right(), panel->rect.right());
  EXPECT_GE(rows[1].rect.y, rows[0].rect.bottom());

  // A narrower view wraps the same text onto more lines.
  const float tall = rows[0].rect.height;
  app.selected_server_id.clear();
  ImGui::GetIO().DisplaySize.x = 800;
  // Two frames, as the first one after a change of width may still show the old layout.
  frame();
  frame();
  // The label is the message's text without the wrapping, so the same row is found at the new
  // width.
  const auto* narrower = gui.record.find(rows[0].label, WidgetKind::label, "message_panel");
  ASSERT_TRUE(narrower);
  EXPECT_GT(narrower->rect.height, tall);
}

// A long history is laid out a part per frame, asking for the next frame, and the view is never
// empty meanwhile: first the oldest messages, then (the room opening at its end) the newest, and
// after a change of width the old layout until the new one is done.
TEST_F(ChatPanels, ALongHistoryIsLaidOutOverAFewFramesWithoutAnEmptyView) {
  auto lobby = server("lobby");
  // The number is part of the text, so the last row shows by itself whether the newest message has
  // been reached.
  for (std::int64_t id = 1; id <= 25'000; ++id) {
    app::append_message_once(lobby,
                             message_in(id, "general", "message number " + std::to_string(id)));
  }
  app.active_servers = std::vector{std::move(lobby)};
  app.selected_room_id = "general";
  const auto frames_to_finish = [&] {
    int frames = 1;
    // The loop's start draws the first frame, and each further one is drawn while the last asked
    // for it. If frames 1 and 2 ask and frame 3 does not, the result is 3. The bound of 10 keeps a
    // view that never settles from hanging the test.
    for (frame(); gui.context.frame_wanted && frames < 10; frame()) {
      EXPECT_FALSE(message_lines().empty());
      ++frames;
    }
    return frames;
  };
  // 25 000 messages at 10 000 a frame; the scroll bar's arrival narrows the view once, and the
  // scroll to the end takes a frame.
  const int first_look = frames_to_finish();
  // Three is the least possible: 10 000, 10 000 and 5 000 messages. The two extra frames described
  // above make the upper limit of 5.
  EXPECT_GE(first_look, 3);
  EXPECT_LE(first_look, 5);
  EXPECT_EQ(message_lines().back(), "2024-05-01 18:04:09 - @ann: message number 25000");

  ImGui::GetIO().DisplaySize.x = 800;
  // Exactly the three parts this time, with no extra frame for the scroll bar or for a scroll to
  // the end.
  EXPECT_EQ(frames_to_finish(), 3);
  // A finished layout must not go on asking for frames, or an idle window would be redrawn without
  // end.
  frame();
  EXPECT_FALSE(gui.context.frame_wanted);
}

// Each case breaks one condition and leaves the others as good as they can be: no user, a server
// not listed, a room not on that server, no room at all.
TEST_F(ChatPanels, SendingNeedsAUserAndTheSelectedRoomOnTheSelectedServer) {
  struct Case {
    bool signed_in;
    const char *server, *room;
  };
  const Case cases[] = {
      {false, "lobby", "general"},
      {true, "nowhere", "general"},
      {true, "lobby", "gone"},
      {true, "lobby", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.server) + "/" + c.room);
    app.forget_account();
    if (c.signed_in) sign_in_locally();
    app.active_servers = std::vector{server_with_rooms("lobby", false, {"general"})};
    app.selected_server_id = c.server;
    app.selected_room_id = c.room;
    app.message_text = "kept";
    frame();
    ASSERT_TRUE(click("✉", "message_panel"));
    // A send that goes ahead empties the field at the click, so the remaining text shows that
    // nothing was sent.
    EXPECT_EQ(app.message_text, "kept");
  }
  // The label is only a symbol, so the button's record carries the words as its text.
  EXPECT_EQ(gui.record.find("✉", WidgetKind::button)->text, "Send a message");
}

// Obvious fault mended: a message that could not be sent used to vanish with the emptied field.
TEST_F(ChatPanels, AFailedSendPutsTheTextBackIntoAnEmptyComposer) {
  sign_in_locally();
  auto lobby = broken_server("lobby");
  lobby.rooms = {room(1, "general")};
  app.active_servers = std::vector{lobby};
  app.selected_server_id = "lobby";
  app.selected_room_id = "general";
  frame();
  ASSERT_TRUE(type("Send a message...", "message_panel", "first line\nsecond"));
  // An ImGui text field keeps its own copy of the text while it is being edited. The field is let
  // go first, so that the changes made to app.message_text below are the ones that count.
  gui.release(app);
  ASSERT_TRUE(click("✉", "message_panel"));
  // The field is emptied at the click, before the result is known. The text returns only when a
  // later frame takes up the failure.
  EXPECT_EQ(app.message_text, "");
  EXPECT_TRUE(gui_frames_until([&] { return app.message_text == "first line\nsecond"; }));
  // Failed sends are counted in `gui_log`, unlike failed leaves and room creations, which are
  // counted in `log`.
  EXPECT_EQ(gui_log.count(err, "Error sending message: RPCError"), 1u);

  // A text typed in the meantime is not replaced.
  ASSERT_TRUE(click("✉", "message_panel"));
  // Set after the click but before the next frame, so the new text is in place when the failure is
  // taken up.
  app.message_text = "newer";
  EXPECT_TRUE(
      gui_frames_until([&] { return gui_log.count(err, "Error sending message: RPCError") == 2; }));
  // One more frame after the second error, so that a late return of the old text would still be
  // noticed.
  frame();
  EXPECT_EQ(app.message_text, "newer");
}

TEST_F(ChatPanels, TheComposerGrowsWithItsLinesAndHintsWhileEmpty) {
  frame();
  const auto* empty = gui.record.find("Send a message...", WidgetKind::text_field);
  ASSERT_TRUE(empty);
  const float one_row = empty->rect.height;
  app.message_text = "a\nb\nc";
  frame();
  const auto* grown = gui.record.find("Send a message...", WidgetKind::text_field);
  // Taking the padding off one_row leaves the height of one text line. With a line of 13 and a
  // padding of 3, one_row is 19 and three lines make 45, well above 2.5 × 13 = 32.5.
  EXPECT_GT(grown->rect.height, 2.5f * (one_row - 2 * ImGui::GetStyle().FramePadding.y));
  const auto* send = gui.record.find("✉", WidgetKind::button);
  EXPECT_LE(grown->rect.right(), send->rect.x);
  // The button keeps to the bottom of the growing field, within a pixel to allow for rounding.
  EXPECT_NEAR(send->rect.bottom(), grown->rect.bottom(), 1.0f);
}

// With "Keep a draft per room", each room keeps what was typed in it, shown in the frame of the
// click that selects it; without, one text stays for every room.
TEST_F(ChatPanels, EachRoomKeepsItsDraftOnlyWithThePreference) {
  sign_in_locally();
  app.active_servers = std::vector{server_with_rooms("lobby", false, {"general", "dev"})};
  app.selected_server_id = "lobby";
  app.selected_room_id = "general";
  frame();
  ASSERT_TRUE(type("Send a message...", "message_panel", "one text"));
  gui.release(app);
  ASSERT_TRUE(click("dev", "room_panel", WidgetKind::selectable));
  EXPECT_EQ(app.message_text, "one text");

  // Turned on, the text is the selected room's draft.
  app.preferences.draft_per_room = true;
  // Drawn while "dev" is still selected, so the preference takes effect there and "one text"
  // becomes the draft of "dev".
  frame();
  ASSERT_TRUE(click("general", "room_panel", WidgetKind::selectable));
  // "general" has no draft yet. The field is read straight after the click, without another frame,
  // so the switch must already show in the click's own frame.
  EXPECT_EQ(field_text("Send a message...", "message_panel"), "");
  ASSERT_TRUE(type("Send a message...", "message_panel", "for general"));
  gui.release(app);
  ASSERT_TRUE(click("dev", "room_panel", WidgetKind::selectable));
  EXPECT_EQ(field_text("Send a message...", "message_panel"), "one text");
  ASSERT_TRUE(click("general", "room_panel", WidgetKind::selectable));
  EXPECT_EQ(app.message_text, "for general");

  // Turned off, the drafts go and the text in the composer stays, for every room.
  app.preferences.draft_per_room = false;
  // The change is noticed while "general" is selected, so "for general" is the text that stays,
  // and the draft "one text" of "dev" is dropped.
  frame();
  ASSERT_TRUE(click("dev", "room_panel", WidgetKind::selectable));
  EXPECT_EQ(app.message_text, "for general");
  app.preferences.draft_per_room = true;
  frame();
  ASSERT_TRUE(click("general", "room_panel", WidgetKind::selectable));
  // "for general" now belongs to "dev", which was selected when the preference came back. That
  // "general" is empty shows that the old drafts were really dropped and not just hidden.
  EXPECT_EQ(app.message_text, "");

  // Every draft goes with the account.
  app.message_text = "unsent";
  // "general" is selected here, so "unsent" is its draft. The test then starts again in "dev" and
  // moves to "general", where a surviving draft would turn up.
  app.forget_account();
  sign_in_locally();
  app.active_servers = std::vector{server_with_rooms("lobby", false, {"general", "dev"})};
  app.selected_server_id = "lobby";
  app.selected_room_id = "dev";
  frame();
  ASSERT_TRUE(click("general", "room_panel", WidgetKind::selectable));
  EXPECT_EQ(app.message_text, "");
}

// ---------------------------------------------------------------------------------------------
// Add dialogs

TEST_F(ChatPanels, AddServerOffersItsButtonOnlyToASignedInUser) {
  app.show_add_server = true;
  frame();
  EXPECT_THAT(labels(WidgetKind::text_field, "Add Server"), ElementsAre("Domain: ", "Port: "));
  EXPECT_EQ(field_text("Port: ", "Add Server"), "5051");
  // Searched in every window, since no button of that name may appear anywhere without a user. The
  // dialog's fields are shown all the same.
  EXPECT_FALSE(gui.shows("Add Server", WidgetKind::button));
  // Typing adds to the preset 5051. The letter is refused and the digit kept, which gives "50511".
  ASSERT_TRUE(type("Port: ", "Add Server", "x1"));
  EXPECT_EQ(app.add_server_port, "50511");
  sign_in_locally();
  frame();
  EXPECT_TRUE(gui.shows("Add Server", WidgetKind::button, "Add Server"));
}

TEST_F(ChatPanels, AddRoomCreatesTheRoomOnEveryServerWithTheSelectedId) {
  sign_in_locally();
  // Two of the three servers have the selected id, and all of them fail, so each server that is
  // asked leaves one error in the log. "other" must add none.
  app.active_servers =
      std::vector{broken_server("lobby"), broken_server("other"), broken_server("lobby")};
  app.selected_server_id = "lobby";
  app.show_add_room = true;
  frame();
  EXPECT_THAT(labels(WidgetKind::checkbox, "Add Room"),
              ElementsAre("Only admins can send", "Only admins can view"));
  ASSERT_TRUE(click("Only admins can view", "Add Room", WidgetKind::checkbox));
  EXPECT_TRUE(app.add_room_admin_only_view);
  ASSERT_TRUE(click("Add Room", "Add Room", WidgetKind::button));
  EXPECT_TRUE(gui_frames_until([&] { return log.count(err, "Error adding room: RPCError") == 2; }));
  // After a failure the dialog stays open, so the user can try again without filling it in anew.
  // The test against the development servers sees it close on success.
  EXPECT_TRUE(app.show_add_room);
}

// Against the development servers: the server is added and joined, a room created, a message
// sent and seen, the room deleted, the server left.
class ChatRoad : public GuiRoadTest {};

TEST_F(ChatRoad, AddJoinCreateSendDeleteLeave) {
  const auto token = servers.sign_up("bob");
  // The app signs in by itself from these saved values as frames are drawn; no login form is used.
  app.saved_username = DevServers::user_id("bob");
  app.saved_token = token;
  app.saved_auth_address = servers.auth_address();
  ASSERT_TRUE(frames_until([&] { return app.current_user && app.active_servers; }));

  ASSERT_TRUE(gui.click(app, "+", "server_panel"));
  gui.frame(app);
  // Typing adds to what a field already holds, and the port starts as 5051, so the fields are
  // cleared first.
  ASSERT_TRUE(gui.clear(app, "Domain: ", "Add Server"));
  ASSERT_TRUE(gui.type(app, "Domain: ", "Add Server", "127.0.0.1"));
  ASSERT_TRUE(gui.clear(app, "Port: ", "Add Server"));
  ASSERT_TRUE(gui.type(app, "Port: ", "Add Server", std::to_string(servers.chat_port())));
  ASSERT_TRUE(gui.click(app, "Add Server", "Add Server", WidgetKind::button));
  ASSERT_TRUE(frames_until([&] { return gui.shows("lobby", WidgetKind::selectable); }));
  EXPECT_FALSE(app.show_add_server);

  // The first fetch can overtake the join; the one after it shows the owner's rights.
  ASSERT_TRUE(frames_until([&] { return app.active_servers->at(0).is_admin; }));
  ASSERT_TRUE(gui.click(app, "lobby", "server_panel"));
  // This button needs both the selection and the administrator's right that the steps above waited
  // for.
  ASSERT_TRUE(gui.click(app, "+", "room_panel"));
  ASSERT_TRUE(gui.type(app, "Name: ", "Add Room", "general"));
  ASSERT_TRUE(gui.click(app, "Add Room", "Add Room", WidgetKind::button));
  ASSERT_TRUE(frames_until([&] { return gui.shows("general", WidgetKind::selectable); }));
  EXPECT_FALSE(app.show_add_room);

  ASSERT_TRUE(gui.click(app, "general", "room_panel"));
  ASSERT_TRUE(gui.type(app, "Send a message...", "message_panel", "hello"));
  ASSERT_TRUE(gui.click(app, "✉", "message_panel"));
  EXPECT_EQ(app.message_text, "");
  // The message has to come back from the server before it is listed, and exactly one line means
  // that it is not shown twice. The time is the real one, so only the end of the line is compared.
  ASSERT_TRUE(frames_until([&] {
    const auto lines = gui.record.labels(WidgetKind::label, "message_panel");
    return lines.size() == 1 && lines[0].ends_with(" - @bob: hello");
  }));

  // The room goes before the server, because its "-" is shown only while the server is still
  // listed and selected.
  ASSERT_TRUE(gui.click(app, "-", "room_panel"));
  EXPECT_TRUE(frames_until([&] { return !gui.shows("general", WidgetKind::selectable); }));
  ASSERT_TRUE(gui.click(app, "-", "server_panel"));
  EXPECT_TRUE(frames_until([&] { return !gui.shows("lobby", WidgetKind::selectable); }));
}

}  // namespace
}  // namespace vesper::testing_support
