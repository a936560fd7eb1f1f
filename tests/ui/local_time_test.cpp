// The "Local time" preference in the message view: times in the local zone, a separator above each
// local day's first message, an author named once for a run of their messages; off, every line
// reads in UTC as before. Each test sets the zone itself (TZ and tzset) and puts it back after.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "src/ui/gui/local_days.hpp"
#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ::testing::ElementsAreArray;
using ui::WidgetKind;

// 2024-05-01T18:04:09Z, a Wednesday.
constexpr std::int64_t may_first = 1'714'586'649;
constexpr std::int64_t day = 86'400;

class Zone {
 public:
  explicit Zone(const char* rules) {
    if (const char* held = std::getenv("TZ")) saved_ = held;
    set(rules);
  }
  ~Zone() {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  Zone(const Zone&) = delete;
  Zone& operator=(const Zone&) = delete;
  static void set(const char* rules) {
    setenv("TZ", rules, 1);
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

struct Said {
  int server = 0;  // of the two servers "lobby" listed one after the other
  std::string author;
  std::int64_t seconds;
  std::uint32_t nanos = 0;
  std::string text;
};

class LocalTime : public GuiTest {
 protected:
  void show(const std::vector<Said>& messages, int servers = 1) {
    std::vector<types::CServer> listed;
    for (int s = 0; s < servers; ++s) {
      listed.push_back(server("lobby", "127.0.0.1", static_cast<std::uint16_t>(6001 + s)));
      listed.back().rooms = {room(1, "general")};
    }
    std::int64_t id = 1;
    for (const auto& said : messages) {
      auto message = text_message(id++, said.text);
      message.user.userid = said.author + ":localhost";
      message.timestamp = {said.seconds, said.nanos};
      app::append_message_once(listed.at(static_cast<std::size_t>(said.server)), message);
    }
    app.active_servers = std::move(listed);
    app.selected_server_id = "lobby";
    app.selected_room_id = "general";
    frame();
  }

  void set_clock(std::int64_t seconds) {
    gui.context.panel_state<ui::gui::ViewClock>().now = [seconds] { return Timestamp{seconds, 0}; };
  }

  // The list's rows in drawing order, a day separator as "[label]".
  std::vector<std::string> rows() const {
    std::vector<std::string> found;
    for (const auto* row : row_records())
      found.push_back(row->kind == WidgetKind::separator ? "[" + row->label + "]" : row->label);
    return found;
  }
  std::vector<const ui::WidgetRecord*> row_records() const {
    std::vector<const ui::WidgetRecord*> found;
    for (const auto& widget : gui.record.widgets) {
      if (widget.window != "message_panel") continue;
      if (widget.kind == WidgetKind::label ||
          (widget.kind == WidgetKind::separator && !widget.label.empty())) {
        found.push_back(&widget);
      }
    }
    return found;
  }

  // Each row starts one row spacing below the one above: the list's measure of every message
  // (its separator and its wrapped head and text included) is what was drawn.
  void expect_rows_stacked() const {
    const auto found = row_records();
    for (std::size_t i = 1; i < found.size(); ++i) {
      EXPECT_FLOAT_EQ(found[i]->rect.y - found[i - 1]->rect.bottom(),
                      ImGui::GetStyle().ItemSpacing.y)
          << found[i]->label;
    }
  }
};

TEST_F(LocalTime, HeadsAndSeparators) {
  struct Case {
    const char* name;
    const char* zone;
    bool local_time;
    std::int64_t now;
    std::vector<Said> messages;
    int servers;
    std::vector<std::string> rows;
  };
  std::string long_text;
  while (long_text.size() < 5000)
    long_text += "long words ";
  const Case cases[] = {
      {"off: UTC, the date and the author on every line, in any zone",
       "JST-9",
       false,
       may_first,
       {{0, "@ann", may_first, 0, "one"}, {0, "@ann", may_first + 60, 0, "two"}},
       1,
       {"2024-05-01 18:04:09 - @ann: one", "2024-05-01 18:05:09 - @ann: two"}},
      // 23:59:30 and 00:00:30 in Tokyo, one UTC day: the local day changes between them, and
      // the author is named again under the new day's separator.
      {"a local midnight between two messages of one author",
       "JST-9",
       true,
       may_first + day,
       {{0, "@ann", 1'714'575'570, 0, "late"}, {0, "@ann", 1'714'575'630, 0, "early"}},
       1,
       {"[Wednesday, 1 May 2024]", "23:59:30 - @ann: late", "[Yesterday]",
        "00:00:30 - @ann: early"}},
      {"five minutes after the one before continues the run, a nanosecond more does not",
       "UTC0",
       true,
       may_first,
       {{0, "@ann", may_first, 0, "a"},
        {0, "@ann", may_first + 300, 0, "b"},
        {0, "@ann", may_first + 600, 1, "c"}},
       1,
       {"[Today]", "18:04:09 - @ann: a", "18:09:09   b", "18:14:09 - @ann: c"}},
      {"another author between",
       "UTC0",
       true,
       may_first,
       {{0, "@ann", may_first, 0, "a"},
        {0, "@bob", may_first + 10, 0, "b"},
        {0, "@ann", may_first + 20, 0, "c"}},
       1,
       {"[Today]", "18:04:09 - @ann: a", "18:04:19 - @bob: b", "18:04:29 - @ann: c"}},
      {"a message stamped before the one above starts a run of its own",
       "UTC0",
       true,
       may_first,
       {{0, "@ann", may_first, 0, "a"}, {0, "@ann", may_first - 1, 0, "b"}},
       1,
       {"[Today]", "18:04:09 - @ann: a", "18:04:08 - @ann: b"}},
      // Servers of one id are listed one after the other, each part headed on its own.
      {"two servers",
       "UTC0",
       true,
       may_first + day,
       {{0, "@ann", may_first, 0, "first"},
        {0, "@ann", may_first + 30, 0, "second"},
        {1, "@ann", may_first + 60, 0, "third"}},
       2,
       {"[Yesterday]", "18:04:09 - @ann: first", "18:04:39   second", "[Yesterday]",
        "18:05:09 - @ann: third"}},
      {"Today, Yesterday, then dates, in a zone west of UTC",
       "EST5EDT,M3.2.0,M11.1.0",
       true,
       may_first + 2 * day,
       {{0, "@ann", may_first, 0, "a"},
        {0, "@ann", may_first + day, 0, "b"},
        {0, "@ann", may_first + 2 * day, 0, "c"}},
       1,
       {"[Wednesday, 1 May 2024]", "14:04:09 - @ann: a", "[Yesterday]", "14:04:09 - @ann: b",
        "[Today]", "14:04:09 - @ann: c"}},
      // Texts this long are drawn from a layout kept for them, made for their head.
      {"a long text after a short one",
       "UTC0",
       true,
       may_first,
       {{0, "@ann", may_first, 0, "a"}, {0, "@ann", may_first + 1, 0, long_text}},
       1,
       {"[Today]", "18:04:09 - @ann: a", "18:04:10   " + long_text}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Zone zone(c.zone);
    app.preferences.local_time = c.local_time;
    set_clock(c.now);
    show(c.messages, c.servers);
    EXPECT_THAT(rows(), ElementsAreArray(c.rows));
    expect_rows_stacked();
  }
}

// The kept layouts are made for one form of the lines: turning the preference on or off, or a new
// zone, lays the room out again; until that is done the old layout stays shown whole, and once
// it is the window rests.
TEST_F(LocalTime, ThePreferenceAndTheZoneLayTheRoomOutAgain) {
  const Zone zone("UTC0");
  set_clock(may_first + 40 * day);
  std::vector<Said> history;
  for (std::int64_t i = 0; i < 25'000; ++i)
    history.push_back(
        {0, i % 3 == 0 ? "@bob" : "@ann", may_first + i * 200, 0, "message " + std::to_string(i)});
  show(history);
  const auto settle = [&] {
    for (int frames = 0; gui.context.frame_wanted && frames < 10; ++frames)
      frame();
    ASSERT_FALSE(gui.context.frame_wanted);
    frame();
    EXPECT_FALSE(gui.context.frame_wanted) << "a frame asked for with nothing to do";
  };
  settle();
  scroll_messages_to_top();
  const auto utc_rows = rows();
  ASSERT_GE(utc_rows.size(), 3u);
  EXPECT_EQ(utc_rows[0], "2024-05-01 18:04:09 - @bob: message 0");

  app.preferences.local_time = true;
  frame();
  EXPECT_EQ(rows(), utc_rows) << "the complete layout stays until its successor is done";
  EXPECT_TRUE(gui.context.frame_wanted);
  settle();
  const auto local_rows = rows();
  ASSERT_GE(local_rows.size(), 4u);
  EXPECT_THAT(std::vector(local_rows.begin(), local_rows.begin() + 4),
              ElementsAreArray({"[Wednesday, 1 May 2024]", "18:04:09 - @bob: message 0",
                                "18:07:29 - @ann: message 1", "18:10:49   message 2"}));
  expect_rows_stacked();

  Zone::set("JST-9");
  frame();
  settle();
  ASSERT_GE(rows().size(), 2u);
  EXPECT_EQ(rows()[0], "[Thursday, 2 May 2024]");
  EXPECT_EQ(rows()[1], "03:04:09 - @bob: message 0");

  app.preferences.local_time = false;
  frame();
  settle();
  EXPECT_EQ(rows(), utc_rows);
}

// The separators' labels follow the clock of each frame: the first frame after midnight says
// "Yesterday" where the one before said "Today", and no frame is asked for to get there.
TEST_F(LocalTime, MidnightRenamesTheDaysInTheNextFrame) {
  const Zone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  app.preferences.local_time = true;
  // 23:59:59 on 1 May in Paris (UTC+2).
  const std::int64_t before_midnight = 1'714'600'799;
  set_clock(before_midnight);
  show({{0, "@ann", may_first, 0, "evening"}});
  EXPECT_THAT(rows(), ElementsAreArray({"[Today]", "20:04:09 - @ann: evening"}));
  EXPECT_FALSE(gui.context.frame_wanted);
  set_clock(before_midnight + 2);
  frame();
  EXPECT_THAT(rows(), ElementsAreArray({"[Yesterday]", "20:04:09 - @ann: evening"}));
  EXPECT_FALSE(gui.context.frame_wanted);
  set_clock(before_midnight + 2 + day);
  frame();
  EXPECT_THAT(rows(), ElementsAreArray({"[Wednesday, 1 May 2024]", "20:04:09 - @ann: evening"}));
}

// "Copy line" copies the line as it reads, and "Copy text" the text alone.
TEST_F(LocalTime, CopyLineCopiesTheLineAsShown) {
  const Zone zone("UTC0");
  app.preferences.local_time = true;
  set_clock(may_first);
  show({{0, "@ann", may_first, 0, "a"}, {0, "@ann", may_first + 60, 0, "b"}});
  for (const auto& [line, text] :
       {std::pair{"18:04:09 - @ann: a", "a"}, std::pair{"18:05:09   b", "b"}}) {
    for (const auto& [command, copied] :
         {std::pair{"Copy line", line}, std::pair{"Copy text", text}}) {
      ImGui::SetClipboardText("");
      ASSERT_TRUE(right_click(line, "message_panel", WidgetKind::label)) << line;
      ASSERT_TRUE(click(command, "message_menu", WidgetKind::selectable));
      frame();
      EXPECT_STREQ(ImGui::GetClipboardText(), copied);
    }
  }
}

// "Yesterday" is the calendar day before, across months, years and leap days.
// With replies, edits and reactions shown as well: an edit keeps the heads and separators as they
// were, and the author's redaction of a run's first message has the next one name its author.
TEST_F(LocalTime, EditsAndRedactionsKeepTheHeadsRight) {
  const Zone zone("UTC0");
  set_clock(may_first + 10 * day);
  app.preferences.local_time = true;
  app.preferences.replies_edits_reactions = true;
  show({{0, "@ann", may_first, 0, "one"}, {0, "@ann", may_first + 60, 0, "two"}});
  EXPECT_THAT(rows(), ElementsAreArray(
                          {"[Wednesday, 1 May 2024]", "18:04:09 - @ann: one", "18:05:09   two"}));
  const auto arrive = [&](std::int64_t id, chat::MessageData data) {
    auto message = text_message(id, "");
    message.user.userid = "@ann:localhost";
    message.timestamp = {may_first + 600, 0};
    message.data = std::move(data);
    app::append_message_once(app.active_servers->front(), std::move(message));
    for (int frames = 0; frames < 3; ++frames)
      frame();
  };
  arrive(3, chat::content::Edit{2, "two, better"});
  EXPECT_THAT(rows(), ElementsAreArray({"[Wednesday, 1 May 2024]", "18:04:09 - @ann: one",
                                        "18:05:09   two, better", "(edited)"}));
  arrive(4, chat::content::Redaction{1});
  EXPECT_THAT(rows(), ElementsAreArray(
                          {"[Wednesday, 1 May 2024]", "18:05:09 - @ann: two, better", "(edited)"}));
  EXPECT_FALSE(gui.context.frame_wanted);
  const auto drawn = row_records();
  for (std::size_t i = 1; i < drawn.size(); ++i)
    EXPECT_GE(drawn[i]->rect.y, drawn[i - 1]->rect.bottom()) << drawn[i]->label;
}

TEST(DayLabel, NamesTheDayBeforeTodayAcrossTheCalendar) {
  using ui::gui::day_label;
  using ui::gui::LocalDate;
  struct Case {
    LocalDate day, today;
    const char* label;
  };
  const Case cases[] = {
      {{2024, 12, 31}, {2025, 1, 1}, "Yesterday"},
      {{2024, 2, 29}, {2024, 3, 1}, "Yesterday"},
      {{2023, 2, 28}, {2023, 3, 1}, "Yesterday"},
      {{2024, 2, 28}, {2024, 3, 1}, "Wednesday, 28 February 2024"},
      {{2025, 1, 1}, {2024, 12, 31}, "Wednesday, 1 January 2025"},  // a day yet to come
      {{1969, 12, 31}, {2024, 5, 1}, "Wednesday, 31 December 1969"},
      {{2024, 5, 1}, {2024, 5, 1}, "Today"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(day_label(c.day, c.today), c.label);
}

}  // namespace
}  // namespace vesper::testing_support
