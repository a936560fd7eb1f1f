// Text of any length: measured and wrapped as Dear ImGui measures and wraps it, and drawn at the
// cost of what is in view, so a million-character message or the record of a server holding
// 100 000 messages draws without tripping a limit and without a draw list to match its length.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <string>
#include <vector>

#include "src/app/debug_form.hpp"
#include "src/ui/layout.hpp"
#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ui::WidgetKind;

// A whole screen of the default font holds a few thousand glyphs of four vertices each; a text
// drawn whole would need four per character.
constexpr int most_vertices_in_view = 100'000;

std::string words(std::size_t bytes) {
  std::string text;
  text.reserve(bytes + 16);
  for (std::size_t i = 0; text.size() < bytes; ++i) {
    text += i % 11 == 10 ? "naïveté, " : "word ";
  }
  text.resize(bytes);
  return text;
}

class LongText : public GuiTest {
 protected:
  int vertices_drawn() const { return ImGui::GetDrawData()->TotalVtxCount; }

  // Turns the wheel over the message list until the widget's top is `above` pixels above the
  // list's; false if it never gets there.
  bool scroll_until_top_above(const std::string& label, float above) {
    ImGuiIO& io = ImGui::GetIO();
    const auto* composer = gui.record.find("Send a message...", WidgetKind::text_field);
    if (!composer) return false;
    const float list_top = gui.record.find("message_panel", WidgetKind::window)->rect.y;
    io.MousePos = ImVec2(composer->rect.centre_x(), composer->rect.y - 50);
    for (int step = 0; step < 1000; ++step) {
      const auto* widget = gui.record.find(label, WidgetKind::label);
      if (!widget) return false;
      if (widget->rect.y < list_top - above) break;
      io.MouseWheel = -5;
      frame();
    }
    io.MouseWheel = 0;
    frame();
    const auto* widget = gui.record.find(label, WidgetKind::label);
    return widget && widget->rect.y < list_top - above;
  }
};

TEST_F(LongText, MeasuresAndWrapsAsDearImGuiDoes) {
  frame();  // a font is current from the first frame on
  struct Case {
    const char* text;
    float wrap_width;
  };
  const Case cases[] = {
      {"", 0},
      {"one line", 0},
      {"two\nlines", 0},
      {"a final line break\n", 0},
      {"\n\n", 0},
      {"carriage\r\nreturns", 0},
      {"tabs\tand  blanks   ", 0},
      {"日本語 and ñ, 😀 beyond the basic plane", 0},
      {"the tropical fish swims away from the reef", 60},
      {"blanks    after    a    wrap    are    skipped", 50},
      {"anunbreakablewordlongerthanthewholeline", 40},
      {"after punctuation,wrapping;is!allowed?yes", 45},
      {"paragraphs\n\nwrap one by one, each on its own", 70},
      {"ends with a line break after wrapping\n", 60},
      {"x", 0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const ImVec2 expected = ImGui::CalcTextSize(c.text, nullptr, false, c.wrap_width);
    const ui::TextExtent extent = ui::measure_text(c.text, c.wrap_width);
    EXPECT_EQ(extent.width, expected.x);
    EXPECT_EQ(extent.height, expected.y);
    EXPECT_EQ(extent.height, static_cast<float>(extent.lines) * ImGui::GetFontSize());
  }
}

TEST_F(LongText, AMillionCharacterMessageDrawsWhatIsInView) {
  auto lobby = server("lobby");
  const std::string text = words(1'000'000);
  app::append_message_once(lobby, text_message(1, text, "general"));
  app::append_message_once(lobby, text_message(2, "after it", "general"));
  app.active_servers = std::vector{std::move(lobby)};
  app.selected_room_id = "general";
  frame();
  frame();

  const auto* message = gui.record.find("2024-05-01 18:04:09 - @ann: " + text, WidgetKind::label);
  ASSERT_TRUE(message);
  const auto* panel = gui.record.find("message_panel", WidgetKind::window);
  ASSERT_TRUE(panel);
  // All of it is laid out (thousands of lines), only the top is drawn.
  EXPECT_GT(message->rect.height, 1000 * ImGui::GetTextLineHeight());
  EXPECT_LE(message->rect.right(), panel->rect.right());
  EXPECT_GT(vertices_drawn(), 4 * 1000);
  EXPECT_LT(vertices_drawn(), most_vertices_in_view);

  // Scrolled into it, the lines there are drawn, and still no more.
  const std::string line = "2024-05-01 18:04:09 - @ann: " + text;
  ASSERT_TRUE(scroll_until_top_above(line, 10'000));
  message = gui.record.find(line, WidgetKind::label);
  ASSERT_TRUE(message);
  EXPECT_GT(message->rect.bottom(), panel->rect.bottom());
  EXPECT_GT(vertices_drawn(), 4 * 1000);
  EXPECT_LT(vertices_drawn(), most_vertices_in_view);
}

// A label of a fixed head and a text kept apart draws exactly as the two joined: at its top, and
// scrolled into its middle, in both directions, across line breaks.
TEST_F(LongText, ALabelInTwoPartsDrawsAsTheWholeLine) {
  frame();
  // What a window of its own draws for `draw`, its first line `above` pixels above the window.
  const auto vertices_of = [&](float above, const auto& draw) {
    ImGui::NewFrame();
    ui::begin_layout(gui.context);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(400, 300));
    ImGui::Begin("two parts", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() - above);
    draw();
    const ImDrawList& list = *ImGui::GetWindowDrawList();
    std::vector<std::array<float, 4>> drawn;
    for (const ImDrawVert& v : list.VtxBuffer)
      drawn.push_back({v.pos.x, v.pos.y, v.uv.x, v.uv.y});
    ImGui::End();
    ImGui::Render();
    return drawn;
  };
  const std::string fixed = "2024-05-01 18:04:09 - @ann: ";
  std::string hebrew;
  while (hebrew.size() < 6'000)
    hebrew += "שלום לכולם, נפגש ב-10:30 (מחר) ";
  const std::string cases[] = {words(6'000), hebrew, "first\n\n" + words(8'000) + "\nlast"};
  for (const std::string& text : cases) {
    for (const float above : {0.0f, 1'000.0f}) {
      SCOPED_TRACE(text.substr(0, 20) + " from " + std::to_string(above));
      const std::string whole = fixed + text;
      const float width = 300;
      const auto joined = vertices_of(above, [&] {
        ui::wrapped_label(gui.context, whole, width, ui::wrapped_line_count(whole, width),
                          fixed.size());
      });
      const auto parts =
          vertices_of(above, [&] { ui::wrapped_label(gui.context, "long", fixed, text, width); });
      EXPECT_GT(joined.size(), 4u * 100);
      EXPECT_EQ(parts, joined);
      EXPECT_EQ(gui.record.labels(WidgetKind::label).back(), whole);
    }
  }
}

TEST_F(LongText, OneLineOfAMillionCharactersDrawsItsVisiblePart) {
  auto lobby = server("lobby");
  const std::string name(1'000'000, 'r');  // no blank anywhere, never wrapped: a room name
  lobby.rooms.push_back(room(1, name));
  app.active_servers = std::vector{std::move(lobby)};
  app.selected_server_id = "lobby";
  frame();
  ASSERT_TRUE(gui.shows(name, WidgetKind::selectable, "room_panel"));
  EXPECT_GT(vertices_drawn(), 4 * 20);
  EXPECT_LT(vertices_drawn(), most_vertices_in_view);
}

TEST_F(LongText, InfoShowsTheWholeRecordOfAServerWith100000Messages) {
  auto lobby = server("lobby");
  for (std::int64_t id = 1; id <= 100'000; ++id) {
    app::append_message_once(lobby, text_message(id, "message number " + std::to_string(id)));
  }
  const std::string record = app::debug_form(lobby);
  ASSERT_GT(record.size(), 10'000'000u);
  app.active_servers = std::vector{std::move(lobby)};
  app.show_info = true;
  frame();
  frame();
  EXPECT_TRUE(gui.shows(record, WidgetKind::label, "Info"));
  EXPECT_TRUE(gui.shows("Current user: None", WidgetKind::label, "Info"));
  EXPECT_GT(vertices_drawn(), 4 * 1000);
  EXPECT_LT(vertices_drawn(), most_vertices_in_view);

  // The record is kept between frames and follows the server: new messages, a new event index,
  // then a refetched record with fewer messages.
  auto& listed = app.active_servers->front();
  for (std::int64_t id = 100'001; id <= 100'010; ++id) {
    app::append_message_once(listed, text_message(id, "later " + std::to_string(id)));
  }
  frame();
  EXPECT_TRUE(gui.shows(app::debug_form(listed), WidgetKind::label, "Info"));
  listed.last_event_index = 1234;
  app::append_message_once(listed, text_message(100'011, "with the event"));
  frame();
  EXPECT_TRUE(gui.shows(app::debug_form(listed), WidgetKind::label, "Info"));
  auto refetched = server("lobby");
  refetched.fetch_sequence = listed.fetch_sequence + 1;
  app::append_message_once(refetched, text_message(7, "only this one"));
  listed = std::move(refetched);
  frame();
  EXPECT_TRUE(gui.shows(app::debug_form(app.active_servers->front()), WidgetKind::label, "Info"));
}

// A kept layout brought up to date after an edit has the lines of a layout made afresh.
TEST_F(LongText, AKeptLayoutFollowsEditsAsIfMadeAfresh) {
  frame();
  const std::string before = words(20'000);
  struct Case {
    const char* name;
    std::string after;
    ui::TextEdit edit;
  };
  const std::string head = "Record { count: 9, items: [";
  const std::string longer_head = "Record { count: 10, items: [";
  const Case cases[] = {
      {"appended before the end",
       before.substr(0, 19'990) + "more words, appended" + before.substr(19'990),
       {19'990, 10}},
      {"a longer start", longer_head + before, {16, before.size()}},
      {"a shorter start", before.substr(40), {0, before.size() - 40}},
      {"changed in the middle",
       before.substr(0, 9'000) + "X" + before.substr(9'001),
       {9'000, before.size() - 9'001}},
      {"unchanged", before, {before.size(), 0}},
      {"line breaks added",
       before.substr(0, 500) + "\n\n" + before.substr(500),
       {500, before.size() - 500}},
  };
  for (const float width : {37.0f, 300.0f, 0.0f}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at width " + std::to_string(width));
      const std::string& original =
          std::string(c.name) == "a longer start" ? head + before : before;
      ui::TextLayout kept;
      ui::update_layout(kept, original, width, {});
      ui::update_layout(kept, c.after, width, c.edit);
      ui::TextLayout fresh;
      ui::update_layout(fresh, c.after, width, {});
      ASSERT_EQ(kept.lines.size(), fresh.lines.size());
      for (std::size_t i = 0; i < fresh.lines.size(); ++i) {
        ASSERT_EQ(kept.lines[i].begin, fresh.lines[i].begin) << "line " << i;
        ASSERT_EQ(kept.lines[i].end, fresh.lines[i].end) << "line " << i;
      }
      EXPECT_EQ(kept.width, fresh.width);
      EXPECT_EQ(kept.width, ui::measure_text(c.after, width).width);
      EXPECT_EQ(kept.lines.size(),
                static_cast<std::size_t>(ui::measure_text(c.after, width).lines));
    }
  }
}

}  // namespace
}  // namespace vesper::testing_support
