// The fast reading path may only ever accept what the tree reader accepts, with the same value;
// whatever it declines is read again on the tree, which words the failure.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "json/document.hpp"
#include "server/src/types/records.hpp"

namespace vesper::json {
namespace {

using chat::Event;
using chat::ReplyChain;
using chat::Room;
using testing::HasSubstr;

struct FastCase {
  const char* name;
  std::string json;
  bool fast;          // the fast path accepts the document
  std::string error;  // the tree reader's failure; empty: the document reads
};

std::ostream& operator<<(std::ostream& out, const FastCase& c) {
  return out << c.name;
}

// Checks one document against both paths: the fast path's verdict, the tree reader's verdict and
// text, and that decode agrees with the tree in value and wording.
template <class T>
void check_paths(const FastCase& c) {
  Parser parser;
  T fast{};
  const bool fast_read = parser.read_fast(c.json, false, fast);
  EXPECT_EQ(fast_read, c.fast);

  auto root = parser.parse(c.json);
  tl::expected<T, ReadError> tree =
      root ? read_value<T>(*root) : tl::unexpected(std::move(root.error()));
  const auto decoded = decode<T>(parser, c.json);
  if (c.error.empty()) {
    ASSERT_TRUE(tree) << tree.error().describe();
    ASSERT_TRUE(decoded) << decoded.error().describe();
    EXPECT_EQ(*decoded, *tree);
    if (fast_read) {
      EXPECT_EQ(fast, *tree);
    }
  } else {
    ASSERT_FALSE(tree);
    EXPECT_THAT(tree.error().describe(), HasSubstr(c.error));
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().describe(), tree.error().describe());
  }
}

std::string nested(std::size_t levels, const std::string& open, const std::string& close,
                   const std::string& innermost) {
  std::string text;
  for (std::size_t i = 0; i < levels; ++i)
    text += open;
  text += innermost;
  for (std::size_t i = 0; i < levels; ++i)
    text += close;
  return text;
}

// A Room whose unknown member "x" holds `skipped`.
std::string room_with(const std::string& skipped) {
  return R"({"id":1,"x":)" + skipped +
         R"(,"roomid":"g","admin_only_send":false,"admin_only_view":true})";
}

constexpr auto room = R"({"id":1,"roomid":"g","admin_only_send":false,"admin_only_view":true})";

class RoomPaths : public testing::TestWithParam<FastCase> {};

TEST_P(RoomPaths, AgreeWithTheTreeReader) {
  check_paths<Room>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Table, RoomPaths,
    testing::Values(
        FastCase{"plain", room, true, ""},
        FastCase{"escaped_text",
                 R"({"id":1,"roomid":"g\u00e9\n\"","admin_only_send":false,)"
                 R"("admin_only_view":true})",
                 true, ""},
        FastCase{"escaped_key",
                 R"({"i\u0064":1,"roomid":"g","admin_only_send":false,)"
                 R"("admin_only_view":true})",
                 true, ""},
        FastCase{"array_form", R"([1,"g",false,true])", true, ""},
        FastCase{"skipped_values", room_with(R"({"a":[1,-2.5e3,"s\t",true,false,null,{}],"b":[]})"),
                 true, ""},
        // Skipped, but never unchecked.
        FastCase{"skipped_missing_comma", room_with("[1 2]"), false, "not JSON"},
        FastCase{"skipped_missing_colon", room_with(R"({"a" 1})"), false, "not JSON"},
        FastCase{"skipped_wrong_closer", room_with("[1}"), false, "not JSON"},
        FastCase{"skipped_bad_atom", room_with("[tru]"), false, "not JSON"},
        FastCase{"skipped_bad_null", room_with("nul"), false, "not JSON"},
        FastCase{"skipped_leading_zero", room_with("01"), false, "not JSON"},
        FastCase{"skipped_bare_minus", room_with("[-]"), false, "not JSON"},
        FastCase{"skipped_lone_surrogate", room_with(R"("\ud800")"), false, "not JSON"},
        FastCase{"skipped_bad_escape", room_with(R"(["\q"])"), false, "not JSON"},
        FastCase{"skipped_control_character", room_with("\"a\x01\""), false, "not JSON"},
        FastCase{"skipped_bad_key", room_with(R"({"\ud800":1})"), false, "not JSON"},
        FastCase{"skipped_invalid_utf8", room_with("\"\xc3\""), false, "not JSON"},
        FastCase{"skipped_unclosed", R"({"id":1,"x":[1,2)", false, "not JSON"},
        // Nothing may follow the document.
        FastCase{"trailing_word", std::string(room) + " x", false, "not JSON"},
        FastCase{"trailing_closer", std::string(room) + "}", false, "not JSON"},
        FastCase{"trailing_comma", std::string(room) + ",", false, "not JSON"},
        FastCase{"second_document", std::string(room) + " {}", false, "not JSON"},
        FastCase{"trailing_whitespace", std::string(room) + " \n\t", true, ""},
        // The skipped member sits at level 2, so 126 more levels reach the limit.
        FastCase{"skipped_depth_127", room_with(nested(126, "[", "]", "")), true, ""},
        FastCase{"skipped_depth_128_empty", room_with(nested(127, "[", "]", "")), false,
                 "nested deeper than 127 levels"},
        FastCase{"skipped_depth_128_object", room_with(nested(126, "[", "]", "{}")), false,
                 "nested deeper than 127 levels"},
        FastCase{"skipped_depth_128_value", room_with(nested(127, R"({"a":)", "}", "1")), false,
                 "nested deeper than 127 levels"},
        // Duplicates of known members, however spelled; unknown ones may repeat.
        FastCase{"duplicate",
                 R"({"id":1,"roomid":"g","id":1,"admin_only_send":false,)"
                 R"("admin_only_view":true})",
                 false, "member \"id\" given twice"},
        FastCase{"duplicate_escaped",
                 R"({"id":1,"roomid":"g","i\u0064":1,"admin_only_send":false,)"
                 R"("admin_only_view":true})",
                 false, "member \"id\" given twice"},
        FastCase{"unknown_repeated",
                 R"({"x":1,"id":1,"x":2,"roomid":"g","admin_only_send":false,)"
                 R"("admin_only_view":true})",
                 true, ""},
        FastCase{"type_error",
                 R"({"id":1.0,"roomid":"g","admin_only_send":false,)"
                 R"("admin_only_view":true})",
                 false, "expected a signed 64-bit integer at .id"},
        FastCase{"missing", R"({"id":1,"roomid":"g","admin_only_send":false})", false,
                 "Room is missing member \"admin_only_view\""},
        FastCase{"long_array", R"([1,"g",false,true,1])", false, "expected at most 4"},
        FastCase{"empty", "", false, "not JSON"}),
    [](const auto& info) { return std::string(info.param.name); });

class EventPaths : public testing::TestWithParam<FastCase> {};

TEST_P(EventPaths, AgreeWithTheTreeReader) {
  check_paths<Event>(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Table, EventPaths,
    testing::Values(FastCase{"unit_with_null", R"({"None":null})", true, ""},
                    // A scalar document is left to the tree.
                    FastCase{"unit_as_name", R"("None")", false, ""},
                    FastCase{"escaped_name", R"({"N\u006fne":null})", true, ""},
                    FastCase{"newtype", R"({"DeleteRoom":"general"})", true, ""},
                    FastCase{"record_in_newtype", R"({"NewRoom":[1,"g",false,false]})", true, ""},
                    FastCase{"two_members", R"({"None":null,"DeleteRoom":"g"})", false,
                             "an object of one member"},
                    FastCase{"second_member_malformed", R"({"None":null,"DeleteRoom":})", false,
                             "not JSON"},
                    FastCase{"unit_with_data", R"({"None":1})", false, "carries no data"},
                    FastCase{"unknown", R"({"Bogus":1})", false, "unknown variant \"Bogus\""},
                    FastCase{"empty_object", R"({})", false, "expected a variant"}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the fast path makes of a skipped value, it never accepts what the tree rejects.
TEST(FastReader, NeverAcceptsASkippedValueTheTreeRejects) {
  const char* values[] = {"1e400",
                          "-1e400",
                          "1e-400",
                          "0e0",
                          "-0.0",
                          "1E+2",
                          "1.5e-7",
                          "-0",
                          "2.",
                          ".5",
                          "1.e5",
                          "+1",
                          "0x10",
                          "1e",
                          "Infinity",
                          "NaN",
                          "123456789012345678901234567890",
                          "18446744073709551616.0",
                          "-9223372036854775809",
                          R"("\u0000")",
                          R"("\uDFFF")",
                          R"("\uD83D\uDE00")",
                          R"("\/")",
                          "[,]",
                          "[1,]",
                          R"({"a":1,})",
                          "{,}",
                          "[]]",
                          "{}}",
                          "[[]",
                          "truex",
                          "nulll",
                          "falsee",
                          R"("\u12")",
                          R"("\x")",
                          R"(["a" "b"])"};
  Parser parser;
  for (const char* skipped : values) {
    SCOPED_TRACE(skipped);
    const std::string text = room_with(skipped);
    Room fast;
    const bool fast_read = parser.read_fast(text, false, fast);
    auto root = parser.parse(text);
    const bool tree_read = root && read_value<Room>(*root).has_value();
    if (fast_read) {
      EXPECT_TRUE(tree_read);
    }
    EXPECT_EQ(decode<Room>(parser, text).has_value(), tree_read);
  }
}

// A document cut short anywhere (a frame whose length field is too small) is declined or read
// exactly as the tree reads it, and the fast path never reads past the text looking for the end
// of a string it took one of the cut document's closing quotes to open.
template <class T>
void check_every_cut(const std::string& whole) {
  Parser parser;
  for (std::size_t length = 1; length <= whole.size(); ++length) {
    const std::string text = whole.substr(0, length);
    SCOPED_TRACE(text);
    T fast{};
    const bool fast_read = parser.read_fast(text, false, fast);
    auto root = parser.parse(text);
    const bool tree_read = root && read_value<T>(*root).has_value();
    EXPECT_EQ(fast_read, tree_read);
    EXPECT_EQ(decode<T>(parser, text).has_value(), tree_read);
    if (length == whole.size()) {
      EXPECT_TRUE(fast_read) << "the whole document reads";
    }
  }
}

TEST(FastReader, ADocumentCutShortAnywhereIsNeverAcceptedByTheFastPathAlone) {
  check_every_cut<Room>(room_with(R"({"idtsSince":[[7,"None"],[8,"x"]],"k":["a\"b",{"c":"d"}]})"));
  // A list of messages: the element, member and variant readers, each stopping mid-way.
  check_every_cut<std::vector<chat::Message>>(
      R"([{"id":1,"timestamp":"2024-05-01T18:04:09.25Z","user":{"id":1,"userid":"a",)"
      R"("name":"A\u00e9","owner":true,"admin":false},"room":[1,"g",false,false],)"
      R"("data":{"Reply":{"referencing_id":1,"text":"hi \"x\""}}},)"
      R"({"id":2,"timestamp":"2024-05-01T18:04:10Z","user":[2,"b","B",false,false],)"
      R"("room":{"id":1,"roomid":"g","admin_only_send":false,"admin_only_view":false},)"
      R"("data":{"Attachment":{}}}])");
}

TEST(FastReader, ALongListCutShortAnywhereIsReadAsTheTreeReadsIt) {
  // Past the first few elements the list reserves for the rest from where the text ends.
  std::string rooms = "[";
  for (int i = 0; i < 20; ++i)
    rooms += std::string(i == 0 ? "" : ",") + R"([0,"",true,true])";
  check_every_cut<std::vector<Room>>(rooms + "]");
}

// A list reserves room for as many elements as the rest of its document could hold, each in its
// shortest form: exactly its count when every element is written so, and never so much that a
// list in each element of another list reserves for the whole document once per element.
TEST(FastReader, AListReservesNoMoreThanTheRestOfItsDocumentCanFill) {
  constexpr auto shortest =
      R"([0,"2024-05-01T18:04:09Z",[0,"","",true,true],[0,"",true,true],{"Text":""}])";
  ASSERT_EQ(std::strlen(shortest), shortest_text<chat::Message>());
  std::string text = "[";
  for (int i = 0; i < 100; ++i)
    text += std::string(i == 0 ? "" : ",") + shortest;
  text += "]";
  Parser parser;
  std::vector<chat::Message> messages;
  ASSERT_TRUE(parser.read_fast(text, false, messages));
  EXPECT_EQ(messages.size(), 100u);
  EXPECT_EQ(messages.capacity(), 100u);

  std::string lists = "[[";
  for (int i = 0; i < 20; ++i)
    lists += std::string(i == 0 ? "" : ",") + "1";
  lists += "],[";
  for (int i = 0; i < 10'000; ++i)
    lists += std::string(i == 0 ? "" : ",") + "1";
  lists += "]]";
  std::vector<std::vector<std::int64_t>> numbers;
  ASSERT_TRUE(parser.read_fast(lists, false, numbers));
  ASSERT_EQ(numbers.size(), 2u);
  EXPECT_EQ(numbers[0].size(), 20u);
  EXPECT_LT(numbers[0].capacity(), 64u);
}

// A payload in a receive buffer is followed by whatever came after it: blanks, or a quote and then
// no other quote up to the end of the readable memory. Reading the cut document must stay inside
// the padding either way.
TEST(FastReader, ACutDocumentInAPaddedBufferIsReadWithinItsPadding) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  for (const char first_after : {' ', '"'}) {
    SCOPED_TRACE(std::string("followed by ") + first_after);
    void* pages =
        ::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    auto* memory = static_cast<char*>(pages);
    ASSERT_EQ(::mprotect(memory + page, page, PROT_NONE), 0);  // reading past the page faults
    const std::string cut = R"({"id":1,"x":[[7,)";
    std::string after(simdjson::SIMDJSON_PADDING, first_after == ' ' ? ' ' : 'x');
    after[0] = first_after;
    char* text = memory + page - cut.size() - after.size();
    std::memcpy(text, cut.data(), cut.size());
    std::memcpy(text + cut.size(), after.data(), after.size());
    Parser parser;
    EXPECT_FALSE(decode<Room>(parser, std::string_view(text, cut.size()), true).has_value());
    ::munmap(pages, 2 * page);
  }
}

// The fast path reads integers itself: it may decline any of these, but what it accepts it reads
// as the tree does, in every width and sign the records use.
template <class T>
void check_integers() {
  const char* texts[] = {"0",
                         "-0",
                         "7",
                         "-7",
                         "007",
                         "127",
                         "128",
                         "-128",
                         "-129",
                         "255",
                         "256",
                         "4294967295",
                         "4294967296",
                         "9223372036854775807",
                         "9223372036854775808",
                         "-9223372036854775808",
                         "-9223372036854775809",
                         "18446744073709551615",
                         "18446744073709551616",
                         "99999999999999999999",
                         "1e2",
                         "1E2",
                         "1.0",
                         "1.",
                         "-",
                         "--1",
                         "+1",
                         "1x",
                         "0x1"};
  Parser parser;
  for (const char* number : texts) {
    for (const std::string& text :
         {"[" + std::string(number) + "]", "[ " + std::string(number) + "\n\t,1]"}) {
      SCOPED_TRACE(text);
      std::vector<T> fast;
      const bool fast_read = parser.read_fast(text, false, fast);
      auto root = parser.parse(text);
      const auto tree =
          root ? read_value<std::vector<T>>(*root) : tl::unexpected(std::move(root.error()));
      if (fast_read) {
        ASSERT_TRUE(tree);
        EXPECT_EQ(fast, *tree);
      }
      EXPECT_EQ(decode<std::vector<T>>(parser, text).has_value(), tree.has_value());
    }
  }
}

TEST(FastReader, ReadsIntegersAsTheTreeReadsThem) {
  check_integers<std::int64_t>();
  check_integers<std::uint64_t>();
  check_integers<std::int32_t>();
  check_integers<std::uint32_t>();
  check_integers<std::int8_t>();
  check_integers<std::uint8_t>();
}

// Strings with escapes are unescaped into the parser's own room, one after another; every one of
// them must still hold its text when the whole document has been read.
TEST(FastReader, KeepsEveryUnescapedStringOfADocument) {
  std::string text = "[";
  for (int i = 0; i < 200; ++i) {
    text += std::string(i == 0 ? "" : ",") + R"({"id":)" + std::to_string(i) +
            R"(,"roomid":"r\u00e9\"\\ )" + std::string(static_cast<std::size_t>(i % 40), 'x') +
            std::to_string(i) + R"(","admin_only_send":true,"admin_only_view":false})";
  }
  text += "]";
  Parser parser;
  std::vector<Room> fast;
  ASSERT_TRUE(parser.read_fast(text, false, fast));
  auto root = parser.parse(text);
  ASSERT_TRUE(root);
  const auto tree = read_value<std::vector<Room>>(*root);
  ASSERT_TRUE(tree);
  EXPECT_EQ(fast, *tree);
  EXPECT_EQ(fast[199].roomid, "r\xc3\xa9\"\\ " + std::string(39, 'x') + "199");
}

// A document in a receive buffer is read in place, whatever follows it there: bytes after its end
// never complete it, however they would continue its last token.
TEST(FastReader, NothingAfterTheTextCompletesIt) {
  struct Case {
    std::string text;
    std::string after;
  };
  const Case cases[] = {{"[1,2", "3]"},        {"[1,2", "]"},
                        {R"(["a",tru)", "e]"}, {R"(["a",)", R"("b"])"},
                        {"[1,-", "1]"},        {R"({"id":1,"roomid")", R"(:"g"})"},
                        {"[1,2]", ",3"},       {"[[]", "]"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " | " + c.after);
    std::string buffer = c.text + c.after;
    buffer.append(simdjson::SIMDJSON_PADDING, ' ');
    const std::string_view text(buffer.data(), c.text.size());
    Parser parser;
    std::vector<std::int64_t> numbers;
    std::vector<std::string> strings;
    Room room;
    const bool whole = c.text == "[1,2]";
    EXPECT_EQ(parser.read_fast(text, true, numbers), whole);
    EXPECT_FALSE(parser.read_fast(text, true, strings));
    EXPECT_FALSE(parser.read_fast(text, true, room));
    if (whole) {
      EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 2}));
    }
  }
}

TEST(FastReader, StopsAtTheNestingLimitInRecursiveRecords) {
  const std::string message =
      R"({"id":1,"timestamp":"2024-05-01T18:04:09Z","user":{"id":1,"userid":"a","name":"A",)"
      R"("owner":true,"admin":true},"room":[1,"g",false,false],"data":{"Text":"hi"}})";
  // Each reply level adds two levels (the chain's object and its replies array); the innermost
  // chain's message data sits three levels below its chain.
  const auto chain = [&](int replies) {
    std::string text = R"({"message":)" + message + "}";
    for (int level = 0; level < replies; ++level) {
      text = R"({"message":)" + message + R"(,"replies":[)" + text + "]}";
    }
    return text;
  };
  // 62 reply levels put the innermost chain at level 125 and its data's object at 127.
  check_paths<ReplyChain>({"deepest", chain(62), true, ""});
  check_paths<ReplyChain>({"too_deep", chain(63), false, "nested deeper than 127 levels"});
}

}  // namespace
}  // namespace vesper::json
