// Which texts name the signed-in user: the marks of the message view and the room list, and the
// notices told to the desktop, follow from it.

#include <gtest/gtest.h>

#include "src/types/mentions.hpp"

namespace vesper::types {
namespace {

TEST(Mentions, ATextNamesTheUserByNameByUserIdOrByAddressingThem) {
  const std::string alice = "@alice:localhost";
  struct Case {
    const char* text;
    bool names;
  };
  const Case cases[] = {
      {"hi @alice", true},
      {"@alice, lunch?", true},
      {"@Alice: lunch?", true},  // ASCII case aside
      {"(@alice)", true},
      {"@alice.", true},
      {"ping @alice:localhost please", true},
      {"@alice:localhost", true},
      {"alice: are you there?", true},
      {"  alice, are you there?", true},
      {"first line\nalice: and you?", true},
      {"@alice:elsewhere.org is someone else", false},
      {"@alice:localhost.example is someone else", false},
      {"@alicex", false},
      {"@alice_2", false},
      {"bob@alice", false},
      {"dear alice", false},  // no "@", not addressed at a line's start
      {"alice", false},
      {"malice: none", false},
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(names_user(c.text, alice), c.names) << c.text;
  }
}

TEST(Mentions, AnIdWithoutHostOrWithoutNameNamesNobodyByAccident) {
  EXPECT_TRUE(names_user("hey @bob", "@bob"));
  EXPECT_FALSE(names_user("anything at all", ""));
  EXPECT_FALSE(names_user(": hi", ":host"));  // an empty name is not a name
  EXPECT_TRUE(names_user("\u05E9\u05DC\u05D5\u05DD @\u05D3\u05E0\u05D4", "@\u05D3\u05E0\u05D4:x"));
}

}  // namespace
}  // namespace vesper::types
