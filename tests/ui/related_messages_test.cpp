// Replies, edits, reactions and redactions in the message view: only texts, as stored, unless the
// user prefers otherwise; then each listed message as its author last left it, and a view already
// laid out takes in what arrives later without laying the room out again.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <imgui.h>

#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ::testing::ElementsAre;
using ui::WidgetKind;

const std::string ann = "@ann:localhost";
const std::string bob = "@bob:localhost";
const std::string cat = "@cat:localhost";
constexpr const char* at = "2024-05-01 18:04:09 - ";

chat::Message sent(std::int64_t id, const std::string& userid, chat::MessageData data) {
  auto message = text_message(id, "");
  message.user.userid = userid;
  message.data = std::move(data);
  return message;
}
chat::MessageData text(std::string text) {
  return chat::content::Text{std::move(text)};
}

class RelatedMessages : public GuiTest {
 protected:
  void show(std::vector<chat::Message> arriving) {
    auto lobby = server("lobby");
    for (auto& message : arriving)
      app::append_message_once(lobby, std::move(message));
    app.active_servers = std::vector{std::move(lobby)};
    app.selected_room_id = "general";
  }
  void arrive(chat::Message message) {
    app::append_message_once(app.active_servers->front(), std::move(message));
  }
  std::vector<std::string> message_lines() const {
    return gui.record.labels(WidgetKind::label, "message_panel");
  }
  std::vector<ui::Rect> rows() const {
    std::vector<ui::Rect> found;
    for (const auto& widget : gui.record.widgets) {
      if (widget.window == "message_panel" && widget.kind == WidgetKind::label)
        found.push_back(widget.rect);
    }
    return found;
  }
  // Right-clicks the message line and chooses "Copy text"; what reached the clipboard.
  std::string copied_text(std::string_view line) {
    ImGui::SetClipboardText("");
    if (!right_click(line, "message_panel", WidgetKind::label)) return "<no such line>";
    if (!click("Copy text", "message_menu", WidgetKind::selectable)) return "<no menu>";
    frame();
    const char* held = ImGui::GetClipboardText();
    return held ? held : "";
  }
};

TEST_F(RelatedMessages, TheListWithAndWithoutThePreference) {
  show({
      sent(1, ann, text("question")),
      sent(2, bob, chat::content::Reply{1, "answer"}),
      sent(3, bob, chat::content::Reply{99, "to something older"}),
      sent(4, bob, chat::content::Edit{1, "forged"}),
      sent(5, ann, chat::content::Edit{1, "question, mended\nwith a second line"}),
      sent(6, bob, chat::content::Reaction{1, "👍"}),
      sent(7, cat, chat::content::Reaction{1, "👍"}),
      sent(8, bob, chat::content::Reaction{1, "👍"}),
      sent(9, bob, chat::content::Reaction{1, "🎉"}),
      sent(10, ann, text("to be withdrawn")),
      sent(11, ann, chat::content::Redaction{10}),
      sent(12, bob, text("stays")),
      sent(13, ann, chat::content::Redaction{12}),
      sent(14, ann, chat::content::Attachment{}),
  });
  frame();
  EXPECT_THAT(message_lines(), ElementsAre(std::string(at) + "@ann: question",
                                           std::string(at) + "@ann: to be withdrawn",
                                           std::string(at) + "@bob: stays"));

  app.preferences.replies_edits_reactions = true;
  frame();
  EXPECT_THAT(
      message_lines(),
      ElementsAre(std::string(at) + "@ann: question, mended\nwith a second line",
                  "(edited)  👍 2  🎉 1", "↳ @ann: question, mended…",
                  std::string(at) + "@bob: answer", "↳ (message not loaded)",
                  std::string(at) + "@bob: to something older", std::string(at) + "@bob: stays"));
  // The lines of one message follow each other as closely as a text's own lines, and messages
  // never overlap.
  const auto drawn = rows();
  ASSERT_EQ(drawn.size(), 7u);
  EXPECT_EQ(drawn[1].y, drawn[0].y + drawn[0].height);
  EXPECT_EQ(drawn[3].y, drawn[2].bottom());
  for (std::size_t i = 1; i < drawn.size(); ++i)
    EXPECT_GE(drawn[i].y, drawn[i - 1].bottom()) << i;

  app.preferences.replies_edits_reactions = false;
  frame();
  EXPECT_EQ(message_lines().size(), 3u);
}

// What arrives after a room was laid out shows in the next frame, in a room of any length, with no
// frames of laying out again: an edit that adds lines pushes what follows down, a reaction adds the
// line below, a redaction takes the message out and closes the gap.
TEST_F(RelatedMessages, ALaidOutRoomTakesInLaterChangesAtOnce) {
  std::vector<chat::Message> history;
  for (std::int64_t id = 1; id <= 25'000; ++id)
    history.push_back(sent(id, id % 2 ? ann : bob, text("message " + std::to_string(id))));
  show(std::move(history));
  app.preferences.replies_edits_reactions = true;
  for (int frames = 0; frames < 10; ++frames)
    frame();
  ASSERT_FALSE(gui.context.frame_wanted);
  scroll_messages_to_top();
  const auto first = [&](std::size_t count) {
    auto lines = message_lines();
    lines.resize(std::min(lines.size(), count));
    return lines;
  };
  ASSERT_THAT(first(3),
              ElementsAre(std::string(at) + "@ann: message 1", std::string(at) + "@bob: message 2",
                          std::string(at) + "@ann: message 3"));
  const float one_line = rows()[0].height;

  arrive(sent(30'001, ann, chat::content::Edit{1, "one\ntwo\nthree"}));
  arrive(sent(30'002, cat, chat::content::Reaction{2, "👍"}));
  frame();
  EXPECT_FALSE(gui.context.frame_wanted);
  EXPECT_THAT(first(4), ElementsAre(std::string(at) + "@ann: one\ntwo\nthree", "(edited)",
                                    std::string(at) + "@bob: message 2", "👍 1"));
  auto drawn = rows();
  EXPECT_EQ(drawn[0].height, 3 * one_line);
  EXPECT_EQ(drawn[1].y, drawn[0].bottom());
  EXPECT_GT(drawn[2].y, drawn[1].bottom());
  EXPECT_EQ(drawn[3].y, drawn[2].bottom());
  const float gap = drawn[2].y - drawn[1].bottom();
  EXPECT_EQ(drawn[4].y - drawn[3].bottom(), gap);

  // Someone else's redaction changes nothing; the author's takes the message out.
  arrive(sent(30'003, bob, chat::content::Redaction{1}));
  frame();
  EXPECT_EQ(message_lines().front(), std::string(at) + "@ann: one\ntwo\nthree");
  arrive(sent(30'004, ann, chat::content::Redaction{1}));
  frame();
  EXPECT_FALSE(gui.context.frame_wanted);
  EXPECT_THAT(first(3), ElementsAre(std::string(at) + "@bob: message 2", "👍 1",
                                    std::string(at) + "@ann: message 3"));
  drawn = rows();
  EXPECT_EQ(drawn[1].y, drawn[0].bottom());
  EXPECT_EQ(drawn[2].y - drawn[1].bottom(), gap);
}

// An edited text shows and copies its new text, a long one (drawn from a layout kept between
// frames) as well as a short one.
TEST_F(RelatedMessages, AnEditedMessageShowsAndCopiesItsNewText) {
  std::string long_old, long_new;
  while (long_old.size() < 4200) {
    long_old += "old words ";
    long_new += "new words ";
  }
  const std::pair<std::string, std::string> cases[] = {{"old", "new"}, {long_old, long_new}};
  app.preferences.replies_edits_reactions = true;
  for (const auto& [old_text, new_text] : cases) {
    show({sent(1, ann, text(old_text))});
    frame();
    ASSERT_TRUE(
        gui.shows(std::string(at) + "@ann: " + old_text, WidgetKind::label, "message_panel"));
    arrive(sent(2, ann, chat::content::Edit{1, new_text}));
    frame();
    const std::string line = std::string(at) + "@ann: " + new_text;
    ASSERT_TRUE(gui.shows(line, WidgetKind::label, "message_panel")) << new_text.size();
    EXPECT_EQ(copied_text(line), new_text);
  }
}

}  // namespace
}  // namespace vesper::testing_support
