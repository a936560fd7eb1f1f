#include "src/app/address.hpp"

#include <gtest/gtest.h>

#include "auth/src/types/protocol.hpp"

namespace vesper::app {
namespace {

TEST(ChatAddress, SplitsAtEveryColon) {
  struct Case {
    const char* text;
    std::optional<ChatAddress> expected;
  };
  const Case cases[] = {
      {"chat.example:5051", ChatAddress{"chat.example", 5051}},
      {"127.0.0.1:0", ChatAddress{"127.0.0.1", 0}},
      {":5051", ChatAddress{"", 5051}},
      {"host:65535", ChatAddress{"host", 65535}},
      {"host:5051:9", ChatAddress{"host", 5051}},  // only the second piece is the port
      {"host", std::nullopt},
      {"", std::nullopt},
      {"host:", std::nullopt},
      {"host::5051", std::nullopt},
      {"host:65536", std::nullopt},
      {"host:-1", std::nullopt},
      {"host:+1", std::nullopt},
      {"host: 1", std::nullopt},
      {"host:50x", std::nullopt},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(split_chat_address(text), expected) << text;
}

// The account's "servers" text becomes CUser's server_addresses.
TEST(ChatAddress, ServersTextKeepsEveryPiece) {
  struct Case {
    const char* servers;
    std::vector<std::string> addresses;
  };
  const Case cases[] = {
      {"", {""}},
      {"a:1", {"a:1"}},
      {"a:1|b:2", {"a:1", "b:2"}},
      {"a:1|", {"a:1", ""}},
      {"|a:1||", {"", "a:1", "", ""}},
  };
  for (const auto& [servers, addresses] : cases) {
    EXPECT_EQ(auth::split_servers(servers), addresses) << servers;
  }
}

}  // namespace
}  // namespace vesper::app
