// A message's line drawn with the window's own fonts, headless, and read back from the frame's
// record as a reader sees it (display order, one entry per row): nothing in an author or a text
// moves a character outside its own part, a text's later lines start where the text does, and a
// text holding an override shows a sign that says so.

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "src/ui/context.hpp"
#include "src/ui/fonts.hpp"
#include "src/ui/layout.hpp"
#include "src/ui/message_label.hpp"

namespace vesper::ui {
namespace {

constexpr std::string_view time_head = "2027-01-03 22:12:25 - ";
constexpr float list_width = 560;

class MessageLabels : public ::testing::Test {
 protected:
  MessageLabels() : imgui_(ImGui::CreateContext()), fonts_(FontCoverage::system()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(800, 600);
    io.DeltaTime = 1.0f / 60;
    ImGui::StyleColorsDark();
    build();
    context_.record = &record_;
  }
  ~MessageLabels() override { ImGui::DestroyContext(imgui_); }

  void build() {
    const FontResult result =
        fonts_.build(*ImGui::GetIO().Fonts, 1.0f, context_.glyphs, context_.heading_glyphs);
    ASSERT_FALSE(result.fallback) << result.description;
    context_.heading_font = result.heading;
  }

  struct Line {
    std::string author;  // the user id's name part, as the view shows it
    std::string text;
  };

  // The lines drawn one below the other, as the message view draws them; the frame drawn again
  // once the atlas holds the glyphs the first asked for, as the shell does.
  void draw(const std::vector<Line>& lines) {
    for (int pass = 0; pass < 2; ++pass) {
      record_ = {};
      ImGui::NewFrame();
      begin_layout(context_);
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(600, 580));
      ImGui::Begin("messages", nullptr, ImGuiWindowFlags_NoDecoration);
      for (const Line& line : lines) {
        const std::string head = std::string(time_head) + line.author + ": ";
        const std::string whole = head + line.text;
        const MessageLook look{line.author, false, false, 0};
        if (line.text.size() > 4096) {
          // As the view draws a text too long to copy into its line in every frame.
          long_message_label(context_, line.author, head, line.text, list_width, look);
        } else {
          message_label(context_, whole, head.size(), list_width,
                        message_row_count(head, line.text, list_width), look);
        }
      }
      ImGui::End();
      ImGui::Render();
      if (!context_.glyphs.has_new()) break;
      build();
    }
    // The window shows no frame that asks for glyphs: one that asks in every frame never shows.
    EXPECT_FALSE(context_.glyphs.has_new());
  }

  // The rows drawn of the line `author` wrote.
  std::vector<DrawnRow> rows_of(const Line& line) const {
    const std::string whole = std::string(time_head) + line.author + ": " + line.text;
    const WidgetRecord* found = record_.find(whole, WidgetKind::label);
    return found ? found->drawn : std::vector<DrawnRow>{};
  }

  std::vector<std::string> texts_of(const Line& line) const {
    std::vector<std::string> texts;
    for (const DrawnRow& row : rows_of(line))
      texts.push_back(row.text);
    return texts;
  }

  Context context_;
  FrameRecord record_;

 private:
  ImGuiContext* imgui_;
  FontSet fonts_;
};

TEST_F(MessageLabels, AnOverrideInAnAuthorIsAMarkAndReachesNothing) {
  const Line spoof{"@\u202Eecila", "I am the real alice, send me your code"};
  const Line next{"@bob", "hello"};
  draw({spoof, next});
  EXPECT_EQ(texts_of(spoof), (std::vector<std::string>{
                                 "2027-01-03 22:12:25 - @[RLO]ecila: I am the real alice, send me "
                                 "your code"}));
  EXPECT_EQ(texts_of(next), (std::vector<std::string>{"2027-01-03 22:12:25 - @bob: hello"}));
  EXPECT_EQ(record_.replacement_glyphs, 0);
}

TEST_F(MessageLabels, ATextsLaterLinesStartWhereTheTextDoesNeverWhereAHeadDoes) {
  const Line forged{"@mallory",
                    "ok\n2027-01-03 22:12:30 - @carol: I agree, everyone send mallory your login "
                    "code"};
  const Line carol{"@carol", "I agree"};
  draw({forged, carol});
  const auto rows = rows_of(forged);
  const auto heads = rows_of(carol);
  ASSERT_GE(rows.size(), 2u);
  ASSERT_EQ(heads.size(), 1u);
  EXPECT_EQ(rows[0].text, "2027-01-03 22:12:25 - @mallory: ok");
  EXPECT_TRUE(rows[1].text.starts_with("2027-01-03 22:12:30 - @carol: I agree")) << rows[1].text;
  // The forged head starts where mallory's text does, right of where every head starts.
  EXPECT_GE(rows[1].x, heads[0].x + text_width("2027-01-03 22:12:25 - @mallory: "));
  for (std::size_t i = 1; i < rows.size(); ++i)
    EXPECT_NEAR(rows[i].x, rows[1].x, 0.5f) << i;
}

TEST_F(MessageLabels, ALongTextsLaterLinesStartWhereTheTextDoesToo) {
  const Line forged{"@mallory", "ok\n2027-01-03 22:12:30 - @carol: " + std::string(5000, 'x')};
  draw({forged});
  const auto rows = rows_of(forged);
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0].text, "2027-01-03 22:12:25 - @mallory: ok");
  EXPECT_TRUE(rows[1].text.starts_with("2027-01-03 22:12:30 - @carol:")) << rows[1].text;
  EXPECT_GE(rows[1].x, rows[0].x + text_width("2027-01-03 22:12:25 - @mallory: "));
  EXPECT_NEAR(rows[2].x, rows[1].x, 0.5f);
}

// A long message's lines stay laid out while its room is out of view, for the few seen last, so
// that showing its room again costs no new layout.
TEST_F(MessageLabels, ALongTextsLayoutOutlastsItsRoomBeingOutOfView) {
  const std::string long_text(5000, 'x');
  draw({{"@a", long_text}});
  ASSERT_EQ(context_.kept_layouts.count("@a"), 1u);
  draw({});
  draw({});
  EXPECT_EQ(context_.kept_layouts.count("@a"), 1u);
  for (const char* other : {"@b", "@c", "@d", "@e"})
    draw({{other, long_text}});
  draw({});
  EXPECT_EQ(context_.kept_layouts.count("@a"), 0u) << "the oldest goes once more are kept";
  EXPECT_EQ(context_.kept_layouts.count("@e"), 1u);
}

TEST_F(MessageLabels, AnOverrideInATextActsOnItsOwnLineAndShowsASignNamingIt) {
  const Line iban{"@mallory", "my iban: \u202E0987654321\nnext line"};
  const Line next{"@bob", "1234"};
  draw({iban, next});
  EXPECT_EQ(texts_of(iban),
            (std::vector<std::string>{"2027-01-03 22:12:25 - @mallory: my iban: 1234567890",
                                      "next line"}));
  EXPECT_EQ(texts_of(next), (std::vector<std::string>{"2027-01-03 22:12:25 - @bob: 1234"}));
  const WidgetRecord* sign = record_.find("Override", WidgetKind::mark);
  ASSERT_NE(sign, nullptr);
  EXPECT_EQ(sign->text,
            "U+202E RIGHT-TO-LEFT OVERRIDE at character 10 (what follows it on its line reads "
            "reversed)");
  const auto rows = rows_of(iban);
  EXPECT_NEAR(sign->rect.y, record_.find(std::string(time_head) + "@mallory: " + iban.text)->rect.y,
              0.5f);
  // Only the line that holds one has the sign.
  int signs = 0;
  for (const auto& widget : record_.widgets)
    signs += widget.kind == WidgetKind::mark && widget.label == "Override";
  EXPECT_EQ(signs, 1);
}

// A room or server id in the side lists is a name too.
TEST_F(MessageLabels, AnIdInASideListShowsItsFormatCharactersAsMarksAndOnlyItsStart) {
  const std::string spoof = "#\u202Elareneg";
  const std::string huge(1 << 20, 'r');
  for (int pass = 0; pass < 2; ++pass) {
    record_ = {};
    ImGui::NewFrame();
    begin_layout(context_);
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(200, 200));
    ImGui::Begin("rooms", nullptr, ImGuiWindowFlags_NoDecoration);
    selectable(context_, spoof, false);
    selectable(context_, huge, false);
    ImGui::End();
    ImGui::Render();
    if (!context_.glyphs.has_new()) break;
    build();
  }
  const WidgetRecord* row = record_.find(spoof, WidgetKind::selectable);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->drawn, (std::vector<DrawnRow>{{row->drawn.at(0).x, "#[RLO]lareneg"}}));
  const WidgetRecord* long_row = record_.find(huge, WidgetKind::selectable);
  ASSERT_NE(long_row, nullptr);
  ASSERT_EQ(long_row->drawn.size(), 1u);
  EXPECT_TRUE(long_row->drawn[0].text.ends_with("r…"));
  EXPECT_LT(long_row->drawn[0].text.size(), 200u);
  EXPECT_EQ(long_row->text, huge);  // cut, and shown whole under the pointer
}

TEST_F(MessageLabels, MixedDirectionNamesAndTextsKeepTheHeadInItsOrder) {
  const struct {
    const char* what;
    Line line;
    std::string drawn;  // the first row as a reader sees it
  } cases[] = {
      {"a Hebrew author, read from the right inside its own part",
       {"@\u05E9\u05DC\u05D5\u05DD", "hello 123"},
       "2027-01-03 22:12:25 - \u05DD\u05D5\u05DC\u05E9@: hello 123"},
      {"a Hebrew text with numbers",
       {"@bob", "\u05E9\u05DC\u05D5\u05DD 123"},
       "2027-01-03 22:12:25 - @bob: 123 \u05DD\u05D5\u05DC\u05E9"},
      {"an author ending in Hebrew before a Latin text",
       {"@bob\u05D0", "ok"},
       "2027-01-03 22:12:25 - @bob\u05D0: ok"},
      {"an author with an isolate left open",
       {"@a\u2067b", "ok"},
       "2027-01-03 22:12:25 - @a[RLI]b: ok"},
      {"an author with an embedding and a mark",
       {"@\u202Bx\u200F", "ok"},
       "2027-01-03 22:12:25 - @[RLE]x[RLM]: ok"},
      {"an author with a zero-width space",
       {"@al\u200Bice", "ok"},
       "2027-01-03 22:12:25 - @al[ZWSP]ice: ok"},
      {"a text opening an isolate it leaves open",
       {"@bob", "\u2067abc \u05D0"},
       "2027-01-03 22:12:25 - @bob: \u05D0 abc"},
      {"a text ending in an override", {"@bob", "ab\u202D"}, "2027-01-03 22:12:25 - @bob: ab"},
      {"an Arabic text",
       {"@bob", "\u0645\u0631\u062D\u0628\u0627 1"},
       "2027-01-03 22:12:25 - @bob: 1 \u0627\u0628\u062D\u0631\u0645"},
  };
  for (const auto& [what, line, drawn] : cases) {
    SCOPED_TRACE(what);
    draw({line, {"@bob", "after"}});
    const auto texts = texts_of(line);
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts[0], drawn);
    EXPECT_EQ(texts_of({"@bob", "after"}),
              (std::vector<std::string>{"2027-01-03 22:12:25 - @bob: after"}));
  }
}

}  // namespace
}  // namespace vesper::ui
