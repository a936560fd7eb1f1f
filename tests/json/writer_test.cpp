/*
 * Pins the exact text the JSON writer produces, for strings through Writer and for other values
 * through encode. Whole outputs are compared, so added spaces or a different but equally valid
 * escape would fail.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "json/document.hpp"

namespace vesper::json {
namespace {

struct StringCase {
  const char* name;
  std::string input;
  std::string written;
};

// By name: the input may hold control bytes, and a failed comparison shows both texts escaped.
std::ostream& operator<<(std::ostream& out, const StringCase& c) {
  return out << c.name;
}

class WriterStrings : public testing::TestWithParam<StringCase> {};

TEST_P(WriterStrings, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  std::string out;
  Writer(out).string(GetParam().input);
  EXPECT_EQ(out, GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriterStrings,
    testing::Values(StringCase{"plain", "plain", R"("plain")"},
                    StringCase{"quote_and_backslash", "a\"b\\c", R"("a\"b\\c")"},
                    StringCase{"short_escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
                    StringCase{"nul_and_low_controls", std::string("\x00\x01\x1f", 3),
                               R"("\u0000\u0001\u001f")"},
                    StringCase{"other_controls", "\x0b\x1b", R"("\u000b\u001b")"},
                    StringCase{"slash_as_is", "a/b", R"("a/b")"},
                    StringCase{"delete_as_is", "\x7f", "\"\x7f\""},
                    StringCase{"non_ascii_as_is", "héllo ✉ 🌙", "\"héllo ✉ 🌙\""},
                    StringCase{"empty", "", R"("")"}),
    [](const testing::TestParamInfo<StringCase>& info) { return std::string(info.param.name); });

TEST(Writer, IntegersArePlainDecimals) {
  // Written as a subtraction because 9223372036854775808 does not fit a signed 64-bit literal
  // before the minus applies.
  EXPECT_EQ(encode(std::int64_t{-9223372036854775807 - 1}), "-9223372036854775808");
  EXPECT_EQ(encode(std::uint64_t{18446744073709551615u}), "18446744073709551615");
  // An 8-bit integer is usually a character type in C++, so this checks that it is written as a
  // number.
  EXPECT_EQ(encode(std::uint8_t{0}), "0");
  EXPECT_EQ(encode(std::int16_t{-5}), "-5");
}

TEST(Writer, OptionalsListsAndPairs) {
  EXPECT_EQ(encode(std::optional<std::string>{}), "null");
  EXPECT_EQ(encode(std::optional<std::string>{"x"}), R"("x")");
  EXPECT_EQ(encode(std::vector<std::int32_t>{1, -2}), "[1,-2]");
  EXPECT_EQ(encode(std::vector<int>{}), "[]");
  // A pair becomes an array of two, not an object.
  EXPECT_EQ(encode(std::pair<std::uint32_t, std::string>{7, "a"}), R"([7,"a"])");
}

}  // namespace
}  // namespace vesper::json
