// Lines laid out from shaped runs: wrapped where the rules allow it, each line in display order,
// and the boxes a caret and a selection go by. A font of fixed advances stands in for HarfBuzz
// here (shaping_test.cpp has the real faces), so that widths are counted in characters.

#include "src/ui/text_lines.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "src/ui/font_coverage.hpp"
#include "src/ui/utf8.hpp"

namespace vesper::ui {
namespace {

constexpr std::int32_t cell = 10 * 64;  // every character is 10 pixels wide

// One glyph per character, whose id is the character, except "fi", drawn as one ligature; runs
// read right to left come out reversed, as a shaper gives them.
class FixedFont final : public ShapingFont {
 public:
  FixedFont() {
    faces_.fill(0);
    for (char32_t c = 0x20; c < 0x7F; ++c)
      simple_.advances[c] = cell;
  }
  const std::array<std::uint16_t, 128>& ascii_faces() override { return faces_; }
  const SimpleText* simple_text() override { return &simple_; }
  std::uint16_t face_for(std::span<const char32_t>) override { return 0; }
  const ShapedRun& shape(std::string_view run, RunStyle style) override {
    const auto [found, made] =
        kept_.try_emplace({std::string(run), style.face, style.right_to_left, style.script});
    ShapedRun& kept = found->second;
    if (!made) return kept;
    for (std::size_t at = 0; at < run.size();) {
      const auto cluster = static_cast<std::uint32_t>(at);
      const char32_t c = next_character(run, at);
      if (c == 'f' && at < run.size() && run[at] == 'i') {
        ++at;
        kept.glyphs.push_back({0xFB01, cell, 0, 0, cluster});
      } else {
        kept.glyphs.push_back({c, cell, 0, 0, cluster});
      }
      kept.advance += cell;
    }
    if (style.right_to_left) std::reverse(kept.glyphs.begin(), kept.glyphs.end());
    return kept;
  }
  std::int32_t space_advance() override { return cell; }
  LineBreaks& line_breaks() override { return breaks_; }
  KeptWords& kept_words() override { return words_; }

 private:
  std::array<std::uint16_t, 128> faces_;
  SimpleText simple_;
  std::map<std::tuple<std::string, std::uint16_t, bool, std::uint32_t>, ShapedRun> kept_;
  LineBreaks breaks_;
  KeptWords words_;
};

struct Lines {
  std::vector<std::string> texts;
  std::vector<WrappedLine> lines;
};

Lines wrap(FixedFont& font, std::string_view text, int characters_wide,
           bool empty_last_line = false, std::size_t from = 0,
           const ReadingOrder& order = ReadingOrder::label()) {
  Lines out;
  for_each_wrapped_line(font, text, order, characters_wide * cell, empty_last_line, from,
                        [&](const WrappedLine& line) {
                          out.texts.emplace_back(text.substr(line.begin, line.end - line.begin));
                          out.lines.push_back(line);
                          return true;
                        });
  return out;
}

using Texts = std::vector<std::string>;

TEST(WrappedLines, BreakWhereTheRulesAllowAsTheWidthRunsOut) {
  struct Case {
    const char* what;
    const char* text;
    int width;
    Texts lines;
  };
  const Case cases[] = {
      {"Latin at blanks", "the quick brown fox jumps", 10, {"the quick", "brown fox", "jumps"}},
      {"the blanks where a line wraps are in neither line", "aaaa    bbbb", 6, {"aaaa", "bbbb"}},
      {"a word longer than the line is cut", "abcdefghijkl", 5, {"abcde", "fghij", "kl"}},
      {"never before a closing comma", "中文句子，今天", 4, {"中文句", "子，今天"}},
      {"Thai between its words", "สวัสดีครับภาษาไทย", 7, {"สวัสดี", "ครับ", "ภาษาไทย"}},
      {"an address after its slashes",
       "see https://example.org/path/to",
       12,
       {"see https://", "example.org/", "path/to"}},
      {"unwrapped, only line breaks end lines", "a b c\nd e", 0, {"a b c", "d e"}},
      {"a line break at the end starts no line", "one\ntwo\n", 10, {"one", "two"}},
      {"nor does one in an empty text", "", 10, {""}},
      {"blanks at a paragraph's end stay in its line", "ab  ", 3, {"ab  "}},
  };
  FixedFont font;
  for (const Case& c : cases) {
    EXPECT_EQ(wrap(font, c.text, c.width).texts, c.lines) << c.what;
  }
  EXPECT_EQ(wrap(font, "one\ntwo\n", 10, true).texts, (Texts{"one", "two", ""}));
}

// The lines the rules give for the whole text at once, filled a character at a time by the fixed
// font's widths (blanks hanging past the width, a line cut where it has no place to break): what
// wrapping a text from its words laid out alone must give.
Texts whole_text_lines(std::string_view text, int characters_wide) {
  std::vector<char32_t> characters;
  std::vector<std::size_t> ends;
  for (std::size_t at = 0; at < text.size();) {
    characters.push_back(next_character(text, at));
    ends.push_back(at);
  }
  std::vector<BreakAfter> after(characters.size());
  LineBreaks breaks;
  breaks.find(characters, after);
  const auto begin_of = [&](std::size_t i) { return i == 0 ? 0 : ends[i - 1]; };
  Texts lines;
  for (std::size_t i = 0;;) {
    const std::size_t start = i;
    int content = 0, blanks = 0;
    std::size_t content_end = start;
    std::optional<std::pair<std::size_t, std::size_t>> at_break;  // content end, next line
    bool wrapped = false;
    for (; i < characters.size(); ++i) {
      if (characters[i] == ' ') {
        ++blanks;
      } else if (content_end > start && content + blanks + 1 > characters_wide) {
        auto [end, next] = at_break.value_or(std::pair{content_end, i});
        while (next < characters.size() && characters[next] == ' ')
          ++next;
        lines.emplace_back(text.substr(begin_of(start), begin_of(end) - begin_of(start)));
        i = next;
        wrapped = true;
        break;
      } else {
        content += blanks + 1;
        blanks = 0;
        content_end = i + 1;
      }
      if (after[i] != BreakAfter::never && content_end > start && i + 1 < characters.size()) {
        at_break = std::pair{content_end, i + 1};
      }
    }
    if (!wrapped) {
      lines.emplace_back(text.substr(begin_of(start)));
      return lines;
    }
  }
}

// A text is wrapped from its words laid out alone and the characters around its blanks, without
// breaking it whole: the same lines as the rules give for the whole text, for texts of the signs
// they treat apart and of long words that must be cut.
TEST(WrappedLines, WordsWrapAsTheWholeTextWould) {
  const std::string signs = "aZ09 (){}[]-/?!,.:;'\"$%+#&*<=>@^_|~\u00E9\u00AB\u00BF";
  std::vector<std::string> characters;
  for (std::size_t at = 0; at < signs.size();) {
    const std::size_t from = at;
    next_character(signs, at);
    characters.push_back(signs.substr(from, at - from));
  }
  const std::vector<std::string> letters{"a", "Z", "0", ".", ",", "'", "\u00E9"};
  std::uint32_t seed = 12345;
  const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  FixedFont font;
  for (int text_number = 0; text_number < 3000; ++text_number) {
    const bool long_words = text_number % 3 == 0;
    const auto& alphabet = long_words ? letters : characters;
    std::string text;
    const std::size_t length = 1 + next() % 40;
    for (std::size_t i = 0; i < length; ++i) {
      text += next() % 100 < (long_words ? 8 : 35) ? std::string(" ")
                                                   : alphabet[next() % alphabet.size()];
    }
    for (const int width : {3, 7, 12}) {
      EXPECT_EQ(wrap(font, text, width).texts, whole_text_lines(text, width))
          << "\"" << text << "\" at " << width;
    }
  }
}

TEST(WrappedLines, KnowTheirWidthsAndWhereTheNextLineStarts) {
  FixedFont font;
  const Lines wrapped = wrap(font, "aaaa    bbbb  ", 6);
  ASSERT_EQ(wrapped.lines.size(), 2u);
  EXPECT_EQ(wrapped.lines[0].width, 4 * cell);
  EXPECT_EQ(wrapped.lines[0].next, 8u);
  EXPECT_EQ(wrapped.lines[1].width, 6 * cell);  // the last line keeps its blanks
}

TEST(WrappedLines, ALongParagraphWrapsAlikeFromAnyOfItsLines) {
  FixedFont font;
  std::string text;
  for (int word = 0; text.size() < 60'000; ++word)
    text += std::string(1 + word % 9, static_cast<char>('a' + word % 26)) + " ";
  const Lines whole = wrap(font, text, 30);
  ASSERT_GT(whole.lines.size(), 2'000u);
  for (std::size_t i = 0; i < whole.lines.size(); ++i) {
    EXPECT_LE(whole.lines[i].width, 30 * cell);
    if (i > 0) {
      EXPECT_EQ(whole.lines[i].begin, whole.lines[i - 1].next);
    }
  }
  const std::size_t middle = whole.lines.size() / 2;
  const Lines rest = wrap(font, text, 30, false, whole.lines[middle].begin);
  EXPECT_EQ(rest.texts,
            Texts(whole.texts.begin() + static_cast<std::ptrdiff_t>(middle), whole.texts.end()));
}

// The glyphs of a laid-out line as the characters they stand for, left to right.
std::string shown(const LaidLine& line) {
  std::string out;
  for (const PlacedGlyph& glyph : line.glyphs) {
    if (glyph.drawn && !is_default_ignorable(glyph.id)) {
      append_utf8(out, glyph.id == 0xFB01 ? U'ﬁ' : glyph.id);
    }
  }
  return out;
}

std::string laid_out(FixedFont& font, std::string_view text, const ReadingOrder& order) {
  LaidLine line;
  lay_out_line(font, text, order, line);
  return shown(line);
}

TEST(LaidOutLines, ReadInDisplayOrder) {
  struct Case {
    const char* what;
    std::string text;
    ReadingOrder order;
    const char* shown;
  };
  const std::string head = "12:00 - bob: ";
  const Case cases[] = {
      {"Latin as it is, ligatures shaped", "office", ReadingOrder::label(), "ofﬁce"},
      {"Hebrew after Latin", "abc \u05D0\u05D1\u05D2", ReadingOrder::label(),
       "abc \u05D2\u05D1\u05D0"},
      {"two right-to-left words swap places", "\u05D0\u05D1 \u05D2\u05D3 xy",
       ReadingOrder{}.then(ReadingOrder::to_the_end, Isolation::left_to_right),
       "\u05D3\u05D2 \u05D1\u05D0 xy"},
      {"a label of Hebrew reads from the right, its Latin too", "\u05E9\u05DC\u05D5\u05DD world",
       ReadingOrder::label(), "world \u05DD\u05D5\u05DC\u05E9"},
      {"the head stays first, digits keep their order", head + "\u05E9\u05DC\u05D5\u05DD 123",
       ReadingOrder::after_head(head.size()), "12:00 - bob: 123 \u05DD\u05D5\u05DC\u05E9"},
      {"a paragraph of its own direction", "\u05E9\u05DC\u05D5\u05DD world",
       ReadingOrder::own_paragraph(), "world \u05DD\u05D5\u05DC\u05E9"},
      {"punctuation between directions takes the paragraph's",
       "\u05E9\u05DC\u05D5\u05DD world, \u05DE\u05D4 \u05E0\u05E9\u05DE\u05E2? 123",
       ReadingOrder{LineDirection::right_to_left},
       "123 ?\u05E2\u05DE\u05E9\u05E0 \u05D4\u05DE ,world \u05DD\u05D5\u05DC\u05E9"},
      // An override left open in one part reaches no further than the part.
      {"a part's own controls stay in it",
       "\u202Eabc"
       "def",
       ReadingOrder{}.then(6, Isolation::none).then(ReadingOrder::to_the_end, Isolation::none),
       "cbadef"},
  };
  FixedFont font;
  for (const Case& c : cases) {
    EXPECT_EQ(laid_out(font, c.text, c.order), c.shown) << c.what;
  }
}

TEST(LaidOutLines, ALineCutFromARightToLeftTextKeepsItsDirection) {
  // The second line of a Hebrew message holds only Latin: it still reads from the right, as the
  // text it was cut from, so its closing mark stands at its left end.
  const std::string head = "bob: ";
  const std::string text = head + "\u05E9\u05DC\u05D5\u05DD abc!";
  const std::size_t second = text.find("abc");
  const ReadingOrder order = ReadingOrder::after_head(head.size()).slice(text, second, text.size());
  FixedFont font;
  EXPECT_EQ(laid_out(font, std::string_view(text).substr(second), order), "!abc");
  EXPECT_EQ(laid_out(font, "abc!", ReadingOrder::label()), "abc!");
}

TEST(LaidOutLines, ClustersAreBoxedWhereTheyAreDrawn) {
  FixedFont font;
  const std::string text = "fi \u05D0\u05D1";
  LaidLine line;
  lay_out_line(font, text, ReadingOrder::label(), line);
  const std::vector<ClusterBox> boxes = cluster_boxes(line, text);
  ASSERT_EQ(boxes.size(), 5u);
  // The ligature's two letters share its one glyph's width.
  EXPECT_EQ(boxes[0].begin, 0u);
  EXPECT_EQ(boxes[0].right, cell / 2);
  EXPECT_EQ(boxes[1].begin, 1u);
  EXPECT_EQ(boxes[1].right, cell);
  // Alef is the rightmost, bet left of it.
  EXPECT_EQ(boxes[4].begin, 3u);
  EXPECT_TRUE(boxes[4].right_to_left);
  EXPECT_EQ(boxes[3].begin, 5u);
  EXPECT_EQ(boxes[4].right, line.width);
}

// In "abc אבג" the caret after each character stands where the next character typed
// in that character's direction appears: after Latin on its right, after Hebrew on its left.
TEST(LaidOutLines, TheCaretStandsWhereTheNextCharacterTypedAppears) {
  FixedFont font;
  const std::string text = "abc \u05D0\u05D1\u05D2";
  LaidLine line;
  lay_out_line(font, text, ReadingOrder{}, line);
  const std::vector<ClusterBox> boxes = cluster_boxes(line, text);
  const std::vector<std::pair<std::size_t, int>> carets = {{0, 0}, {1, 1}, {3, 3}, {4, 4},
                                                           {6, 6}, {8, 5}, {10, 4}};
  for (const auto& [offset, cells] : carets) {
    EXPECT_EQ(caret_x(line, boxes, offset), cells * cell) << "caret before byte " << offset;
  }
  // A point nearer a cluster's start takes the caret before it, in the cluster's direction.
  EXPECT_EQ(caret_at(boxes, cell / 4), 0u);
  EXPECT_EQ(caret_at(boxes, cell + cell * 3 / 4), 2u);
  EXPECT_EQ(caret_at(boxes, 6 * cell + cell * 3 / 4), 4u);  // the right of alef: before it
  EXPECT_EQ(caret_at(boxes, 6 * cell + cell / 4), 6u);      // its left: after it
  EXPECT_EQ(caret_at(boxes, 100 * cell), 4u);

  // A paragraph that reads from the right starts its caret at the right.
  LaidLine hebrew;
  lay_out_line(font, "\u05D0\u05D1", ReadingOrder{LineDirection::right_to_left}, hebrew);
  EXPECT_EQ(caret_x(hebrew, cluster_boxes(hebrew, "\u05D0\u05D1"), 0), 2 * cell);
}

}  // namespace
}  // namespace vesper::ui
