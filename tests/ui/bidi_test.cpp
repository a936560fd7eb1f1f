#include "src/ui/bidi.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/ui/utf8.hpp"

namespace vesper::ui {
namespace {

constexpr auto ltr = Direction::left_to_right;
constexpr auto rtl = Direction::right_to_left;

struct VisualCase {
  const char* what;
  const char* fixed;
  const char* run;
  Direction direction;
  const char* visual;
};

// Expected forms written out from the rules: runs of the other direction reversed, numbers kept
// left to right, Arabic letters in the presentation form their neighbours call for.
const VisualCase visual_cases[] = {
    {"Latin stays as it is", "12:00 - bob: ", "hello", ltr, "12:00 - bob: hello"},
    {"pure Hebrew reads from the right", "", "\u05E9\u05DC\u05D5\u05DD", rtl,
     "\u05DD\u05D5\u05DC\u05E9"},
    // meem initial, reh final, hah initial, beh medial, alef final; then reversed
    {"pure Arabic is joined and reversed", "", "\u0645\u0631\u062D\u0628\u0627", rtl,
     "\uFE8E\uFE92\uFEA3\uFEAE\uFEE3"},
    {"lam and alef become one ligature", "", "\u0644\u0627", rtl, "\uFEFB"},
    {"the message prefix stays left to right", "12:00 - bob: ", "\u05E9\u05DC\u05D5\u05DD", rtl,
     "12:00 - bob: \u05DD\u05D5\u05DC\u05E9"},
    {"digits keep their order inside Hebrew", "12:00 - bob: ", "\u05E9\u05DC\u05D5\u05DD 123", rtl,
     "12:00 - bob: 123 \u05DD\u05D5\u05DC\u05E9"},
    // reh isolated, qaf initial, meem final
    {"digits keep their order inside Arabic", "", "\u0631\u0642\u0645 42", rtl,
     "42 \uFEE2\uFED7\uFEAD"},
    {"Latin inside Hebrew", "", "\u05E9\u05DC\u05D5\u05DD world", rtl,
     "world \u05DD\u05D5\u05DC\u05E9"},
    {"Hebrew inside Latin", "", "hello \u05E9\u05DC\u05D5\u05DD!", ltr,
     "hello \u05DD\u05D5\u05DC\u05E9!"},
    {"brackets are mirrored", "", "(\u05E9\u05DC\u05D5\u05DD)", rtl, "(\u05DD\u05D5\u05DC\u05E9)"},
    {"direction controls in the text are not drawn", "", "a\u202Eb\u202Cc", ltr, "abc"},
};

TEST(VisualLine, ReordersAndShapesForDisplay) {
  for (const VisualCase& c : visual_cases) {
    EXPECT_EQ(visual_line(c.fixed, c.run, c.direction), c.visual) << c.what;
  }
}

// Each wrapped line is reordered by itself: the words of the second line never move to the first.
TEST(VisualLine, WrappedLinesAreReorderedOneByOne) {
  const std::string prefix = "t - a: ";
  const std::string text = "\u05D0\u05D1\u05D2 \u05D3\u05D4\u05D5";
  const std::string first_line = text.substr(0, text.find(' ') + 1);
  const std::string second_line = text.substr(first_line.size());
  const Direction direction = first_strong_direction(text);
  ASSERT_EQ(direction, rtl);
  EXPECT_EQ(visual_line(prefix, first_line, direction), "t - a: \u05D2\u05D1\u05D0 ");
  EXPECT_EQ(visual_line("", second_line, direction), "\u05D5\u05D4\u05D3");
}

TEST(VisualLine, InvalidBytesShowAsReplacementCharacters) {
  EXPECT_EQ(visual_line("", "a\xFF\xC3", ltr), "a\uFFFD\uFFFD");
}

TEST(FirstStrongDirection, IsTheFirstCharacterWithADirection) {
  EXPECT_EQ(first_strong_direction("hello \u05E9"), ltr);
  EXPECT_EQ(first_strong_direction("123 - \u05E9\u05DC\u05D5\u05DD abc"), rtl);
  EXPECT_EQ(first_strong_direction("\u0645\u0631\u062D\u0628\u0627"), rtl);
  EXPECT_EQ(first_strong_direction("42 !?"), ltr);
  EXPECT_EQ(first_strong_direction(""), ltr);
  // An isolated run inside does not decide for the text around it.
  EXPECT_EQ(first_strong_direction("\u2068abc\u2069 \u05E9"), rtl);
}

TEST(NeedsReordering, OnlyForRightToLeftCharactersAndControls) {
  for (const char* plain :
       {"hello", "\u65E5\u672C\u8A9E \U0001F600", "\u0395\u03BB\u03BB", "\u00F1 \u0416", ""}) {
    EXPECT_FALSE(needs_reordering(plain)) << plain;
  }
  for (const char* mixed : {"a \u05E9", "\u0645", "a\u202Eb", "\uFEFB", "x \u200F"}) {
    EXPECT_TRUE(needs_reordering(mixed)) << mixed;
  }
}

// The byte-level scan against the blocks it stands for, character by character.
TEST(NeedsReordering, AgreesWithTheRightToLeftBlocksForEveryCharacter) {
  const auto right_to_left = [](char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) ||
           (c >= 0x1E800 && c <= 0x1EFFF) || c == 0x200F || c == 0x202B || c == 0x202E ||
           c == 0x2067;
  };
  std::string text;
  for (char32_t c = 1; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    // A character, not "a": assigning that one-letter literal fails GCC 12's Release build with a
    // false -Wrestrict overlap inside std::string (GCC bug 105329).
    text = 'a';
    append_utf8(text, c);
    text += "b";
    ASSERT_EQ(needs_reordering(text), right_to_left(c)) << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_FALSE(needs_reordering("\xD6"));  // cut short: nothing to reorder
}

}  // namespace
}  // namespace vesper::ui
