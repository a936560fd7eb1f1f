// Where lines may break, against a table written from Unicode's rules (UAX #14), with Thai broken
// between its words, and clusters kept whole.

#include "src/ui/line_breaks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/ui/graphemes.hpp"
#include "src/ui/utf8.hpp"

namespace vesper::ui {
namespace {

// The text with "|" after every character a line may end after (the last one aside).
std::string with_breaks(LineBreaks& breaks, std::string_view text) {
  // The two vectors run in parallel: ends[i] is the byte offset just past characters[i], so a
  // break found by character index can be turned back into a place in the UTF-8 text.
  std::vector<char32_t> characters;
  std::vector<std::size_t> ends;
  // No step in the loop header: next_character moves at past the character it reads, which is why
  // at is its end on the following line.
  for (std::size_t at = 0; at < text.size();) {
    characters.push_back(next_character(text, at));
    ends.push_back(at);
  }
  // One answer per character, sized before find fills it in.
  std::vector<BreakAfter> after(characters.size());
  breaks.find(characters, after);
  std::string marked;
  std::size_t from = 0;
  for (std::size_t i = 0; i < characters.size(); ++i) {
    marked.append(text.substr(from, ends[i] - from));
    from = ends[i];
    if (i + 1 < characters.size() && after[i] != BreakAfter::never) marked += '|';
  }
  return marked;
}

// The breaks column is the text column with bars added and nothing else changed; what is printed
// on failure is the description.
struct BreakCase {
  const char* what;
  const char* text;
  const char* breaks;
};

const BreakCase break_cases[] = {
    {"Latin breaks after blanks, not before punctuation", "hello world, how are you?",
     "hello |world, |how |are |you?"},
    {"an address breaks after its slashes and question mark, not inside its names",
     "see https://example.org/a/b?c=d now.", "see |https://|example.org/|a/|b?|c=d |now."},
    {"after a hyphen, never inside a number or before a closing bracket", "(hello) world-wide 3.14",
     "(hello) |world-|wide |3.14"},
    {"Chinese between ideographs, never before its comma or full stop", "中文句子，今天天气很好。",
     "中|文|句|子，|今|天|天|气|很|好。"},
    {"Japanese never after an opening bracket or before a closing one",
     "日本語の文章です。今日は「いい」天気ですね。",
     "日|本|語|の|文|章|で|す。|今|日|は|「い|い」|天|気|で|す|ね。"},
    {"Japanese small kana and the prolonged sound mark break as kana (the usual tailoring)",
     "コーヒーを飲みます", "コ|ー|ヒ|ー|を|飲|み|ま|す"},
    {"Korean between syllables", "안녕하세요 세계", "안|녕|하|세|요 |세|계"},
    {"Thai between its words, found in the dictionary", "สวัสดีครับ ภาษาไทยง่ายมาก",
     "สวัสดี|ครับ |ภาษา|ไทย|ง่าย|มาก"},
    {"Devanagari only between words", "नमस्ते दुनिया", "नमस्ते |दुनिया"},
    {"mixed scripts", "Hello 世界! שלום world", "Hello |世|界! |שלום |world"},
    {"emoji sequences stay whole; flags break apart",
     "👍🏽 🇯🇵🇫🇷 👨‍👩‍👧x",
     "👍🏽 |🇯🇵|🇫🇷 |👨‍👩‍👧|x"},
    {"a letter with its marks stays whole", "e\u0301e\u0301 a", "e\u0301e\u0301 |a"},
    {"a line separator ends the line", "one\u2028two", "one\u2028|two"},
};

// One LineBreaks serves all the rows in turn, so anything a text left behind in it would show up
// in the rows after it.
TEST(LineBreaks, FollowUnicodesRulesForEachScript) {
  LineBreaks breaks;
  for (const BreakCase& c : break_cases) {
    EXPECT_EQ(with_breaks(breaks, c.text), c.breaks) << c.what;
  }
}

TEST(LineBreaks, AnOddFlagOrAnInvalidCharacterBreaksNothing) {
  LineBreaks breaks;
  // The regional indicators' class and U+FFFF stop the library itself; they are read as others.
  EXPECT_EQ(with_breaks(breaks, "🇯🇵🇫 a\uFFFFb"), "🇯🇵|🇫 |a\uFFFFb");
}

struct ClusterCase {
  const char* what;
  const char* text;
  std::vector<std::string> clusters;
};

// Walks from boundary to boundary, each call starting where the last one ended: "a\r\nb" gives 1,
// 3 and 4. A boundary that did not move forward would keep the loop from ending.
std::vector<std::string> clusters_of(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t next = next_grapheme_boundary(text, at);
    out.emplace_back(text.substr(at, next - at));
    at = next;
  }
  return out;
}

std::vector<std::string> clusters_backwards(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t at = text.size(); at > 0;) {
    const std::size_t before = previous_grapheme_boundary(text, at);
    // Found last to first, so each cluster goes in at the front and the result is in reading
    // order, comparable with the same expected list.
    out.insert(out.begin(), std::string(text.substr(before, at - before)));
    at = before;
  }
  return out;
}

TEST(Graphemes, ClustersAreWhatAReaderTakesForOneCharacter) {
  // The lone fifth flag letter matters most backwards: from byte 20 the walk must stop at 16, then
  // 8, though the last two letters alone would look like a pair.
  const ClusterCase cases[] = {
      {"letters with marks", "e\u0301a\u0308", {"e\u0301", "a\u0308"}},
      {"flags in pairs", "🇯🇵🇫🇷🇩", {"🇯🇵", "🇫🇷", "🇩"}},
      {"a thumb with its skin tone", "👍🏽!", {"👍🏽", "!"}},
      {"a family joined by joiners", "👨‍👩‍👧a", {"👨‍👩‍👧", "a"}},
      {"a heart with its emoji selector", "❤️x", {"❤️", "x"}},
      {"a Devanagari conjunct", "क्षत्र", {"क्ष", "त्र"}},
      {"a Devanagari syllable with its vowel sign", "नमस्ते", {"न", "म", "स्ते"}},
      {"Tamil vowel signs and the visible virama", "தமிழ்", {"த", "மி", "ழ்"}},
      {"Hangul jamo", "\u1100\u1161\u11A8가", {"\u1100\u1161\u11A8", "가"}},
      {"a carriage return and line feed", "a\r\nb", {"a", "\r\n", "b"}},
  };
  for (const ClusterCase& c : cases) {
    EXPECT_EQ(clusters_of(c.text), c.clusters) << c.what;
    EXPECT_EQ(clusters_backwards(c.text), c.clusters) << c.what << ", walked backwards";
  }
}

}  // namespace
}  // namespace vesper::ui
