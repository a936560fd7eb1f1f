/*
 * Checks the record of characters that text has asked for: note adds them and tells whether one
 * was new, take_new hands the new ones over once, and has and all still know them afterwards.
 */
#include "src/ui/glyph_demand.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace vesper::ui {
namespace {

TEST(GlyphDemand, AsciiIsAskedForFromTheStart) {
  GlyphDemand demand;
  EXPECT_TRUE(demand.has('a'));
  EXPECT_TRUE(demand.has(U'\uFFFD'));
  EXPECT_EQ(demand.take_new().size(), 95u + 2u);  // printable ASCII, the ellipsis, U+FFFD
  EXPECT_FALSE(demand.note("plain ASCII text, 123!"));
  EXPECT_FALSE(demand.has_new());
}

TEST(GlyphDemand, NewCharactersAreTakenOnceInTheOrderSeen) {
  GlyphDemand demand;
  // Takes the starting characters away, so that the next take holds only what is noted below.
  demand.take_new();
  EXPECT_TRUE(demand.note("\u65E5\u672C \u65E5 \U0001F600"));
  EXPECT_FALSE(demand.note("\u672C\U0001F600"));
  EXPECT_TRUE(demand.has(U'\u672C'));
  // The space is missing because ASCII was there from the start.
  EXPECT_EQ(demand.take_new(), (std::vector<char32_t>{U'\u65E5', U'\u672C', U'\U0001F600'}));
  EXPECT_TRUE(demand.take_new().empty());
  EXPECT_TRUE(demand.has(U'\u65E5'));
  // Invalid bytes ask for the replacement character, which is already there.
  EXPECT_FALSE(demand.note("\xFF\xC3"));
  const std::vector<char32_t> all = demand.all();
  EXPECT_EQ(all.back(), U'\U0001F600');
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
}

}  // namespace
}  // namespace vesper::ui
