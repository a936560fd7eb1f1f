/*
 * Pins down the exact results of three small helpers: the server token and its hash, the names of
 * the error codes, and timestamps written as and read from RFC 3339 text. The tests share no state
 * and mostly run through tables of input and expected output. For timestamps the first table is
 * checked in both directions, the second covers forms that are only read, and the last test
 * derives broken texts from one valid text. A text that cannot be read gives an absent value.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/error_code.hpp"
#include "shared/stoken.hpp"
#include "shared/timestamp.hpp"

namespace vesper {
namespace {

// 64 characters are the 32 bytes of a SHA3-256 digest at two digits each; a capital letter fails
// as much as a non-hex character.
bool is_lower_hex_64(const std::string& text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(ServerToken, IsTheFips202Sha3OfTheConcatenation) {
  // The hash is checked alone first, so a failure in the token check below can be told apart from
  // a wrong hash.
  EXPECT_EQ(sha3_256_hex("abc"),
            "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532");
  EXPECT_EQ(stoken("token", "lobby", "localhost", 5051),
            "6fc33de9e62371f760bdee329d5c778603c91eb4f3007f1ebe4c4de2b3489822");
}

TEST(ServerToken, HasNoSeparatorsBetweenItsInputs) {
  // Both sides hash "abc1": where one input ends and the next begins leaves no trace.
  EXPECT_EQ(stoken("ab", "c", "", 1), stoken("a", "bc", "", 1));
  // The port is joined as decimal text, so "example" with 51 and "example5" with 1 both end in
  // "example51".
  EXPECT_EQ(stoken("t", "s", "example", 51), stoken("t", "s", "example5", 1));
  EXPECT_NE(stoken("t", "s", "example", 80), stoken("t", "s", "example", 8000));
  // The host counts as the text given, so two names for the same machine give different tokens.
  EXPECT_NE(stoken("t", "s", "localhost", 5051), stoken("t", "s", "127.0.0.1", 5051));
  EXPECT_EQ(stoken("", "", "", 0), sha3_256_hex("0"));
}

TEST(ServerToken, IsAlways64LowercaseHexCharacters) {
  EXPECT_TRUE(is_lower_hex_64(stoken("", "", "", 0)));
  // A very long input, a character outside ASCII and the highest port number leave the length and
  // form of the result unchanged.
  EXPECT_TRUE(is_lower_hex_64(stoken(std::string(100000, 'x'), "é", "host", 65535)));
}

TEST(ErrorCodeNames, AreTheVariantNamesInDeclarationOrder) {
  EXPECT_EQ(to_string(ErrorCode::Error), "Error");
  EXPECT_EQ(to_string(ErrorCode::NotInServer), "NotInServer");
  EXPECT_EQ(to_string(ErrorCode::MalformedDBResponse), "MalformedDBResponse");
  // Pins the number as well as the name: an enumerator added or moved ahead of this one could
  // shift it.
  EXPECT_EQ(static_cast<int>(ErrorCode::RPCError), 18);
  EXPECT_EQ(to_string(ErrorCode::UnableToConnectToServer), "UnableToConnectToServer");
}

constexpr std::int64_t may_first_18_04_09 = 1714586649;  // 2024-05-01T18:04:09Z

// The second field is nanoseconds, written with the fewest of 0, 3, 6 or 9 digits that lose
// nothing: 250'000'000 gives .250, while 1'500'000 is 1.5 ms, so three digits fall short and it
// gives .001500.
TEST(TimestampText, WritesAFractionOnlyWhenNeededIn369Digits) {
  const struct {
    Timestamp time;
    const char* text;
  } cases[] = {
      {{may_first_18_04_09, 0}, "2024-05-01T18:04:09Z"},
      {{may_first_18_04_09, 250'000'000}, "2024-05-01T18:04:09.250Z"},
      {{may_first_18_04_09, 1'500'000}, "2024-05-01T18:04:09.001500Z"},
      {{may_first_18_04_09, 1}, "2024-05-01T18:04:09.000000001Z"},
      {{may_first_18_04_09, 999'999'999}, "2024-05-01T18:04:09.999999999Z"},
      {{0, 0}, "1970-01-01T00:00:00Z"},
      {{-1, 0}, "1969-12-31T23:59:59Z"},
      {{951782400, 0}, "2000-02-29T00:00:00Z"},
  };
  // Each row is written and then read back, so the two functions must agree on every form the
  // writer produces.
  for (const auto& c : cases) {
    EXPECT_EQ(format_rfc3339(c.time), c.text);
    EXPECT_EQ(parse_rfc3339(c.text), c.time) << c.text;
  }
}

// An offset is subtracted to reach UTC: 20:04:09+02:00 and 12:34:09-05:30 are both 18:04:09.
// Digits past the ninth are dropped, not rounded, and second 60 counts as the first second of the
// next minute, so the 1990 row lands on 1991-01-01.
TEST(TimestampText, ReadsAnyRfc3339FormAndConvertsToUtc) {
  const struct {
    const char* text;
    std::optional<Timestamp> time;
  } cases[] = {
      {"2024-05-01T20:04:09+02:00", Timestamp{may_first_18_04_09, 0}},
      {"2024-05-01T12:34:09-05:30", Timestamp{may_first_18_04_09, 0}},
      {"2024-05-01t18:04:09z", Timestamp{may_first_18_04_09, 0}},
      {"2024-05-01 18:04:09Z", Timestamp{may_first_18_04_09, 0}},
      {"2024-05-01T18:04:09.25Z", Timestamp{may_first_18_04_09, 250'000'000}},
      {"2024-05-01T18:04:09.1234567891Z", Timestamp{may_first_18_04_09, 123'456'789}},
      {"2024-05-01T18:04:09+00:00", Timestamp{may_first_18_04_09, 0}},
      {"2024-02-29T00:00:00Z", Timestamp{1709164800, 0}},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-04-31T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T18:60:00Z", std::nullopt},
      {"2024-13-01T18:04:09Z", std::nullopt},
      {"2024-05-01T18:04:09", std::nullopt},
      {"2024-05-01T18:04:09.Z", std::nullopt},
      {"2024-05-01X18:04:09Z", std::nullopt},
      {"2024-5-01T18:04:09Z", std::nullopt},
      {"2024-05-01T18:04:09+2:00", std::nullopt},
      {"2024-05-01T18:04:09Zjunk", std::nullopt},
      {"", std::nullopt},
      {"1990-12-31T23:59:60Z", Timestamp{662688000, 0}},
      {"0000-01-01T00:00:00Z", Timestamp{-62167219200, 0}},
      {"9999-12-31T23:59:59.999999999Z", Timestamp{253402300799, 999'999'999}},
      {"0000-01-01T00:00:00+00:01", std::nullopt},
      {"9999-12-31T23:59:60Z", std::nullopt},
      {"9999-12-31T23:59:59-00:01", std::nullopt},
      {"2024-05-01T18:04:9Z", std::nullopt},
      {"2024-05-01T18:04:09 ", std::nullopt},
  };
  // The range limits apply after conversion: the first minute of year 0 at +00:01 falls before
  // that year, and second 60 at the end of 9999 falls in year 10000, so both are refused.
  for (const auto& c : cases)
    EXPECT_EQ(parse_rfc3339(c.text), c.time) << c.text;
}

// The date and time are read at fixed places: whatever stands in the wrong place there, and any
// text cut short, is refused.
TEST(TimestampText, RefusesAnyCharacterOutOfPlaceAndAnyTextCutShort) {
  const std::string valid = "2024-05-01T18:04:09.250+02:00";
  ASSERT_TRUE(parse_rfc3339(valid).has_value());
  // The first 19 characters, "2024-05-01T18:04:09", are the part with fixed places; the fraction
  // and offset after them vary in length.
  for (std::size_t at = 0; at < 19; ++at) {
    const bool digit_place = valid[at] >= '0' && valid[at] <= '9';
    // '/' and ':' are the ASCII neighbours of '0' and '9', so they catch a digit range that is off
    // by one; \x80 is negative where char is signed.
    for (const char wrong : digit_place ? std::string("/:a \x80-") : std::string("0/:_.")) {
      // ':' is in the list for separators and is the right character at two of those places.
      if (wrong == valid[at]) continue;
      std::string text = valid;
      text[at] = wrong;
      EXPECT_EQ(parse_rfc3339(text), std::nullopt) << text;
    }
  }
  // Covers each proper prefix, among them the text that stops before its offset and the one that
  // stops inside it.
  for (std::size_t length = 0; length < valid.size(); ++length) {
    EXPECT_EQ(parse_rfc3339(valid.substr(0, length)), std::nullopt) << valid.substr(0, length);
  }
}

}  // namespace
}  // namespace vesper
