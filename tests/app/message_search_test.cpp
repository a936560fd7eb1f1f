// Finding text in a room's messages: case, script, accents however typed, and the byte ranges the
// view marks.

#include "src/app/message_search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/records.hpp"

namespace vesper::app {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The expected matches are written as the text's own bytes, accents and case included, not in the
// folded form they are compared in.
struct MatchCase {
  const char* what;
  std::string query;
  std::string text;
  std::vector<std::string> matched;  // the text's bytes under each range, in order
};

class MessageSearchMatches : public ::testing::TestWithParam<MatchCase> {};

TEST_P(MessageSearchMatches, MarksWhatTheQueryFinds) {
  const MatchCase& c = GetParam();
  const SearchQuery query(c.query);
  std::vector<std::string> matched;
  for (const MatchRange& range : query.ranges_in(c.text)) {
    // A range must be non-empty and end within the text. Checking this first also keeps substr
    // from throwing on a begin past the end.
    ASSERT_LT(range.begin, range.end);
    ASSERT_LE(range.end, c.text.size());
    matched.push_back(c.text.substr(range.begin, range.end - range.begin));
  }
  EXPECT_EQ(matched, c.matched) << c.what;
  // found_in answers only yes or no and works in a buffer the caller lends it; it must agree with
  // ranges_in on every case.
  std::string scratch;
  EXPECT_EQ(query.found_in(c.text, scratch), !c.matched.empty()) << c.what;
}

// Where one character folds to two, the range still covers the whole character: "s" matches both
// halves of the folded "ß" yet gives a single range over its two bytes. Combining marks after a
// matched letter belong to the range as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageSearchMatches,
    ::testing::Values(
        MatchCase{"mixed case", "HeLLo", "hello, HELLO and hell", {"hello", "HELLO"}},
        MatchCase{"Latin accents folded", "cafe", "Un CAFÉ, un Café", {"CAFÉ", "Café"}},
        MatchCase{"accented query, plain text", "café", "a cafe", {"cafe"}},
        MatchCase{"across a combining mark", "café", "cafe\xcc\x81 noir", {"cafe\xcc\x81"}},
        MatchCase{"marks inside the match",
                  "resume",
                  "my re\xcc\x81sume\xcc\x81!",
                  {"re\xcc\x81sume\xcc\x81"}},
        MatchCase{
            "one character folding to two", "strasse", "STRAẞE und Straße", {"STRAẞE", "Straße"}},
        MatchCase{"inside a character folding to two", "s", "ß", {"ß"}},
        MatchCase{"dotted capital I", "istanbul", "İSTANBUL", {"İSTANBUL"}},
        MatchCase{"Greek with tonos and final sigma", "οδυσσευς", "ὈΔΥΣΣΕΎΣ", {"ὈΔΥΣΣΕΎΣ"}},
        MatchCase{"Cyrillic", "привет", "ПРИВЕТ, Привет!", {"ПРИВЕТ", "Привет"}},
        MatchCase{"Cyrillic yo as e with diaeresis", "елка", "Ёлка", {"Ёлка"}},
        MatchCase{"CJK", "日本", "日本語と日本", {"日本", "日本"}},
        MatchCase{"Arabic without its vowel marks", "كتب", "قد كَتَبَ", {"كَتَبَ"}},
        MatchCase{"Hangul syllables against conjoining jamo",
                  "한국",
                  "\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x80\xe1\x85\xae\xe1\x86\xa8",
                  {"\xe1\x84\x92\xe1\x85\xa1\xe1\x86\xab\xe1\x84\x80\xe1\x85\xae\xe1\x86\xa8"}},
        MatchCase{"a spacing vowel sign is not an accent", "कि", "क का", {}},
        MatchCase{"different letters stay different", "cafe", "caffe", {}},
        MatchCase{"a query of marks alone finds nothing", "\xcc\x81", "e\xcc\x81", {}},
        MatchCase{"empty query finds nothing", "", "anything", {}}));

TEST(MessageSearch, RangesAreBytesOfTheText) {
  // "Zoë" with a precomposed ë (2 bytes), then a decomposed one (e + U+0308, 3 bytes).
  const SearchQuery query("zoe");
  // The first match is Z, o and the two bytes of ë, so 0 to 4. Three bytes of " / " follow, and
  // the second runs from 7 through z, o, e and the two-byte mark to 12, leaving out the full stop.
  EXPECT_THAT(query.ranges_in("Zo\xc3\xab / zoe\xcc\x88."),
              ElementsAre(MatchRange{0, 4}, MatchRange{7, 12}));
}

TEST(MessageSearch, FindsTextsAndRepliesAtTheGivenPositionsNewestFirst) {
  using testing_support::text_message;
  std::vector<chat::Message> messages = {
      text_message(1, "Deploy done"),   text_message(2, "deploy in lobby", "lobby"),
      text_message(3, "no match here"), text_message(4, "DEPLOY again"),
      text_message(5, "redeployed"),
  };
  messages.push_back(text_message(6, ""));
  messages.back().data = chat::content::Reply{1, "about the deploy"};
  messages.push_back(text_message(7, ""));
  messages.back().data = chat::content::Reaction{1, "deploy"};
  // Position 1, the lobby message, is left out by the caller. Position 6 is given although it is a
  // reaction, so the search itself has to pass it over.
  const std::vector<std::uint32_t> general = {0, 2, 3, 4, 5, 6};

  const auto held = testing_support::held_of(messages);
  const auto hits = search_messages(held, general, SearchQuery("Deploy"), 10);
  std::vector<std::int64_t> ids;
  for (const auto& hit : hits)
    ids.push_back(hit.message_id);
  EXPECT_THAT(ids, ElementsAre(6, 5, 4, 1));
  // The position is that in the held messages, not the index in the list given: id 6 is at
  // position 5 but is entry 4 of general.
  EXPECT_EQ(hits[0].position, 5u);
  // "about the " is ten bytes long and "deploy" six, hence 10 to 16.
  EXPECT_THAT(hits[0].ranges, ElementsAre(MatchRange{10, 16}));

  // The limit cuts off the oldest hits, so ids 6 and 5 remain.
  const auto newest_two = search_messages(held, general, SearchQuery("deploy"), 2);
  ASSERT_EQ(newest_two.size(), 2u);
  EXPECT_EQ(newest_two[1].message_id, 5);
  EXPECT_THAT(search_messages(held, general, SearchQuery(""), 10), IsEmpty());
}

TEST(FoldedTexts, TakesTextsInByPartsAndFindsTheNewestFirst) {
  using testing_support::text_message;
  types::HeldMessages messages;
  for (std::int64_t id = 1; id <= 7; ++id) {
    messages.push_back(text_message(id, id % 2 == 1 ? "Ça va?" : "ok"));
  }
  const std::vector<std::uint32_t> positions = {0, 1, 2, 3, 4, 5, 6};
  FoldedTexts folded;
  // False means that texts are still waiting: four of the seven were taken in, and a later call
  // goes on from there.
  EXPECT_FALSE(folded.take_in(messages, positions, 4));
  EXPECT_EQ(folded.size(), 4u);
  std::size_t found = 0;
  // Only positions 0 to 3 are searched so far, and of those 0 and 2 hold "Ça va?".
  EXPECT_THAT(folded.find(SearchQuery("ca va"), 10, found), ElementsAre(2, 0));
  EXPECT_EQ(found, 2u);

  EXPECT_TRUE(folded.take_in(messages, positions, 100));
  // The limit shortens the list but not the count: four texts match, the newest three are
  // returned, and found says 4.
  EXPECT_THAT(folded.find(SearchQuery("CA VA"), 3, found), ElementsAre(6, 4, 2));
  EXPECT_EQ(found, 4u);
  EXPECT_THAT(folded.find(SearchQuery(""), 3, found), IsEmpty());
  // An empty query must also reset the count, which still held 4 from the search before.
  EXPECT_EQ(found, 0u);
}

TEST(FoldedTexts, NoMatchRunsFromOneTextIntoTheNext) {
  using testing_support::text_message;
  // Put end to end, the first two texts would spell "hello" across their border. The empty third
  // one checks that a text of no length still takes up a position.
  const auto messages = testing_support::held_of({text_message(1, "say hel"), text_message(2, "lo"),
                                                  text_message(3, ""), text_message(4, "hello")});
  const std::vector<std::uint32_t> positions = {0, 1, 2, 3};
  FoldedTexts folded;
  ASSERT_TRUE(folded.take_in(messages, positions, 10));
  std::size_t found = 0;
  EXPECT_THAT(folded.find(SearchQuery("hello"), 10, found), ElementsAre(3));
  // Each text is listed once, even "hello" with its two l's.
  EXPECT_THAT(folded.find(SearchQuery("l"), 10, found), ElementsAre(3, 1, 0));
}

}  // namespace
}  // namespace vesper::app
