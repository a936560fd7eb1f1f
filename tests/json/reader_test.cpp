/*
 * Checks which JSON texts decode<T> accepts for records, integers, optionals, variants and
 * strings, and how refusals are worded. The table cases go through read_error, which folds a
 * result into one string: empty when the text was read, otherwise the described error. Expected
 * errors are matched as substrings, so a row pins only the part of the message it is about. The
 * depth test drives Parser directly, since nesting is a limit of parsing and needs no target type.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "auth/src/types/protocol.hpp"
#include "json/document.hpp"
#include "server/src/types/records.hpp"

namespace vesper::json {
namespace {

using chat::Event;
using chat::Room;
using testing::HasSubstr;

// A row of the Room and Event tables. GoogleTest makes the name part of the test's own name, so it
// has to be unique within its table and hold only letters, digits and underscores.
struct ReadCase {
  const char* name;
  std::string json;
  std::string error;  // empty: the document reads
};

// GoogleTest prints a parameter through this operator; giving just the name keeps the whole JSON
// text out of the test listing.
std::ostream& operator<<(std::ostream& out, const ReadCase& c) {
  return out << c.name;
}

// The decoded value is dropped. An error whose description were empty would pass for success here,
// so describe() has to return some text for every failure.
template <class T>
std::string read_error(const std::string& text) {
  auto result = decode<T>(text);
  return result ? std::string() : result.error().describe();
}

class RoomReading : public testing::TestWithParam<ReadCase> {};

TEST_P(RoomReading, FollowsTheRecordRules) {
  const auto error = read_error<Room>(GetParam().json);
  // The two outcomes need different checks: an empty substring is found in every text, so
  // HasSubstr alone would let a row that should be read pass even when decoding failed.
  if (GetParam().error.empty()) {
    EXPECT_EQ(error, "");
  } else {
    EXPECT_THAT(error, HasSubstr(GetParam().error));
  }
}

// A Room is read from an object with its members in any order, or from an array of exactly four
// elements: three give "expected 4", five "expected at most 4". Numbers are judged by notation,
// not value, so 1.0 and 1e2 are refused for the integer id although both are whole. The
// trailing_garbage row also lacks three members, yet the syntax error is the one reported.
INSTANTIATE_TEST_SUITE_P(
    Table, RoomReading,
    testing::Values(
        ReadCase{"any_order",
                 R"({"admin_only_view":false,"roomid":"g","id":1,"admin_only_send":true})", ""},
        ReadCase{
            "unknown_members_skipped",
            R"({"id":1,"x":{"y":[1,{"z":null}]},"roomid":"g","admin_only_send":false,"admin_only_view":false})",
            ""},
        ReadCase{"array_form", R"([1,"g",false,true])", ""},
        ReadCase{"whitespace_around",
                 " {\"id\":1,\"roomid\":\"g\",\"admin_only_send\":false,"
                 "\"admin_only_view\":false} \n",
                 ""},
        ReadCase{"duplicate_member",
                 R"({"id":1,"roomid":"g","id":2,"admin_only_send":false,"admin_only_view":false})",
                 "member \"id\" given twice"},
        ReadCase{"missing_member", R"({"id":1,"admin_only_send":false,"admin_only_view":false})",
                 "Room is missing member \"roomid\""},
        ReadCase{"wrong_type",
                 R"({"id":"1","roomid":"g","admin_only_send":false,"admin_only_view":false})",
                 "expected a signed 64-bit integer at .id"},
        ReadCase{"fraction",
                 R"({"id":1.0,"roomid":"g","admin_only_send":false,"admin_only_view":false})",
                 "expected a signed 64-bit integer"},
        ReadCase{"exponent",
                 R"({"id":1e2,"roomid":"g","admin_only_send":false,"admin_only_view":false})",
                 "expected a signed 64-bit integer"},
        ReadCase{"null_for_required",
                 R"({"id":1,"roomid":null,"admin_only_send":false,"admin_only_view":false})",
                 "expected a string at .roomid"},
        ReadCase{"short_array", R"([1,"g",false])", "expected 4"},
        ReadCase{"long_array", R"([1,"g",false,true,0])", "expected at most 4"},
        ReadCase{"not_an_object", R"("room")", "expected Room (an object)"},
        ReadCase{"trailing_garbage", R"({"id":1} x)", "not JSON"},
        ReadCase{"empty_document", "", "not JSON"}),
    [](const auto& info) { return std::string(info.param.name); });

struct IntegerCase {
  std::string json;
  // Whether the text reads as the unsigned 8, 16 and 32-bit, signed 64-bit and unsigned 64-bit
  // type, in this order.
  bool u8, u16, u32, i64, u64;
};

// The rows sit at the edges of the types: 255 is the largest 8-bit value and 256 the first to need
// 16 bits, while 18446744073709551616 is 2 to the 64th and fits none. 2e3 would fit in 16 bits as
// 2000 but is refused for its exponent, and a quoted "7" is not converted.
TEST(Reader, IntegersAreCheckedAgainstTheirTypesRange) {
  const IntegerCase cases[] = {
      {"0", true, true, true, true, true},
      {"255", true, true, true, true, true},
      {"256", false, true, true, true, true},
      {"65536", false, false, true, true, true},
      {"4294967295", false, false, true, true, true},
      {"4294967296", false, false, false, true, true},
      {"-1", false, false, false, true, false},
      {"-9223372036854775808", false, false, false, true, false},
      {"9223372036854775808", false, false, false, false, true},
      {"18446744073709551615", false, false, false, false, true},
      {"18446744073709551616", false, false, false, false, false},
      {"1.5", false, false, false, false, false},
      {"2e3", false, false, false, false, false},
      {"\"7\"", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    // The five expectations are the same source lines for every row, so the trace is what tells
    // which number failed.
    SCOPED_TRACE(c.json);
    EXPECT_EQ(decode<std::uint8_t>(c.json).has_value(), c.u8);
    EXPECT_EQ(decode<std::uint16_t>(c.json).has_value(), c.u16);
    EXPECT_EQ(decode<std::uint32_t>(c.json).has_value(), c.u32);
    EXPECT_EQ(decode<std::int64_t>(c.json).has_value(), c.i64);
    EXPECT_EQ(decode<std::uint64_t>(c.json).has_value(), c.u64);
  }
  // The table shows only that a text is accepted; these two check that the extreme values also
  // arrive unchanged, without wrapping or losing the sign.
  EXPECT_EQ(decode<std::uint32_t>("4294967295").value(), 4294967295u);
  EXPECT_EQ(decode<std::int64_t>("-9223372036854775808").value(), INT64_MIN);
}

// Absent and null must give equal records, so a reader of AuthUser cannot tell them apart.
// Optional is not the same as empty: servers may be "" but has to be there.
TEST(Reader, OptionalMembersMayBeAbsentOrNull) {
  const auto absent =
      decode<auth::AuthUser>(R"({"id":1,"username":"u","email":"e","avatar":"","servers":""})");
  ASSERT_TRUE(absent) << absent.error().describe();
  EXPECT_FALSE(absent->login_code);
  EXPECT_FALSE(absent->bigtoken);

  const auto null = decode<auth::AuthUser>(
      R"({"id":1,"username":"u","email":"e","avatar":"","servers":"","login_code":null,"bigtoken":null})");
  ASSERT_TRUE(null);
  EXPECT_EQ(*null, *absent);

  const auto present = decode<auth::AuthUser>(
      R"({"id":1,"username":"u","email":"e","avatar":"","servers":"","login_code":4294967295,"bigtoken":"t"})");
  ASSERT_TRUE(present);
  // The largest unsigned 32-bit value, which a signed 32-bit member could not hold.
  EXPECT_EQ(present->login_code, 4294967295u);
  EXPECT_EQ(present->bigtoken, "t");

  EXPECT_THAT(read_error<auth::AuthUser>(R"({"id":1,"username":"u","email":"e","avatar":""})"),
              HasSubstr("AuthUser is missing member \"servers\""));
}

class EventReading : public testing::TestWithParam<ReadCase> {};

TEST_P(EventReading, FollowsTheVariantRules) {
  const auto error = read_error<Event>(GetParam().json);
  if (GetParam().error.empty()) {
    EXPECT_EQ(error, "");
  } else {
    EXPECT_THAT(error, HasSubstr(GetParam().error));
  }
}

// A variant without data is written as its bare name or as an object with null; one with data
// needs an object of exactly one member. The value inside follows the rules of its own type, which
// is why a null NewRoom is reported as a Room error, with the path .NewRoom.
INSTANTIATE_TEST_SUITE_P(
    Table, EventReading,
    testing::Values(
        ReadCase{"unit_as_name", R"("None")", ""},
        ReadCase{"unit_with_null", R"({"None":null})", ""},
        ReadCase{"unit_with_data", R"({"None":1})", "variant \"None\" carries no data"},
        ReadCase{"newtype", R"({"DeleteRoom":"general"})", ""},
        ReadCase{"newtype_record_array_form", R"({"NewRoom":[1,"g",false,false]})", ""},
        ReadCase{"newtype_null", R"({"NewRoom":null})", "expected Room (an object) at .NewRoom"},
        ReadCase{"newtype_as_name", R"("NewRoom")", "variant \"NewRoom\" needs a value"},
        ReadCase{
            "unknown", R"({"Bogus":1})",
            "unknown variant \"Bogus\", expected one of None, NewMessage, NewRoom, DeleteRoom"},
        ReadCase{"two_members", R"({"None":null,"DeleteRoom":"g"})", "an object of one member"},
        ReadCase{"case_sensitive", R"("none")", "unknown variant \"none\""},
        ReadCase{"array", R"([])", "expected a variant"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, ErrorCodeNamesAreExactAndCaseSensitive) {
  EXPECT_EQ(decode<ErrorCode>(R"("RPCError")").value(), ErrorCode::RPCError);
  EXPECT_EQ(decode<ErrorCode>(R"({"RPCError":null})").value(), ErrorCode::RPCError);
  EXPECT_EQ(decode<ErrorCode>(R"("UnableToConnectToServer")").value(),
            ErrorCode::UnableToConnectToServer);
  // Differs from the real name only in the case of two letters, and must not be matched loosely.
  // The message lists the accepted names, checked here at its start and at a later pair.
  const auto error = read_error<ErrorCode>(R"("RpcError")");
  EXPECT_THAT(error,
              HasSubstr("unknown variant \"RpcError\", expected one of Error, Unauthorized,"));
  EXPECT_THAT(error, HasSubstr("RPCError, UnableToConnectToServer"));
  EXPECT_THAT(read_error<ErrorCode>(R"({"RPCError":1})"), HasSubstr("carries no data"));
}

// Wraps the innermost text in the given number of levels: nested(2, "[", "]", "0") gives [[0]]. An
// innermost text that is itself an array or object adds its own levels to the count.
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

// Arrays and objects count alike and scalars add nothing: 127 objects around 1 are 127 levels and
// read, but around {} they are 128 and fail. 126 arrays around {"a":[]} also make 128.
TEST(Reader, NestingStopsAt127Levels) {
  struct DepthCase {
    std::string json;
    bool reads;
  };
  const DepthCase cases[] = {
      {nested(127, "[", "]", ""), true},         {nested(127, "[", "]", "0"), true},
      {nested(128, "[", "]", ""), false},        {nested(128, "[", "]", "0"), false},
      {nested(126, "{\"a\":", "}", "{}"), true}, {nested(127, "{\"a\":", "}", "{}"), false},
      {nested(127, "{\"a\":", "}", "1"), true},  {nested(126, "[", "]", "{\"a\":[]}"), false},
      {nested(5000, "[", "]", ""), false},
  };
  // One parser serves all rows, so the readable ones that follow a refused one also check that a
  // failure leaves it usable.
  Parser parser;
  for (const auto& c : cases) {
    // The longest text is 10000 bytes, so the trace shows only its first eight and the size.
    SCOPED_TRACE(c.json.substr(0, 8) + "... of " + std::to_string(c.json.size()) + " bytes");
    const auto root = parser.parse(c.json);
    EXPECT_EQ(root.has_value(), c.reads);
    if (!root) {
      EXPECT_THAT(root.error().describe(), HasSubstr("nested deeper than 127 levels"));
    }
  }
}

TEST(Reader, RejectsInvalidUtf8AndLoneSurrogates) {
  EXPECT_FALSE(decode<std::string>("\"\xff\""));
  EXPECT_FALSE(decode<std::string>(R"("\ud800")"));
  EXPECT_EQ(decode<std::string>(R"("\u00e9\ud83c\udf19")").value(), "é🌙");
}

}  // namespace
}  // namespace vesper::json
