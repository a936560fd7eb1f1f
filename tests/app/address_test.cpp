#include <gtest/gtest.h>

#include "auth/src/types/protocol.hpp"
#include "rpc/connect.hpp"
#include "src/types/server_address.hpp"

namespace vesper::app {
namespace {

using types::ServerAddress;

TEST(ServerAddress, SplitsAtEveryColon) {
  struct Case {
    const char* text;
    std::optional<ServerAddress> expected;
  };
  const Case cases[] = {
      {"chat.example:5051", ServerAddress{"chat.example", 5051}},
      {"127.0.0.1:0", ServerAddress{"127.0.0.1", 0}},
      {":5051", ServerAddress{"", 5051}},
      {"host:65535", ServerAddress{"host", 65535}},
      {"host:5051:9", ServerAddress{"host", 5051}},  // only the second piece is the port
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
    EXPECT_EQ(ServerAddress::split(text), expected) << text;
}

// An address text is read two ways: as a server's identity on first contact (the domain and port
// its server token is made for, which the server then keeps), and by the connection that opens
// it, which cuts at the last ":" and takes an IPv6 literal in brackets. The two agree on every
// text of one ":" and a decimal port; this table pins where they part. The text form is what a
// known server's connections are opened at: a typed text's leading zeros are gone from it, so the
// log shows the text as typed, never this form.
TEST(ServerAddress, IdentityAndConnectionReadOddTextsTheirOwnWay) {
  struct Case {
    const char* text;
    std::optional<ServerAddress> identity;
    const char* text_form;  // of the identity, when there is one
    std::optional<ServerAddress> connection;
  };
  const Case cases[] = {
      {"chat.example:5051", ServerAddress{"chat.example", 5051}, "chat.example:5051",
       ServerAddress{"chat.example", 5051}},
      {"chat.example:05051", ServerAddress{"chat.example", 5051}, "chat.example:5051",
       ServerAddress{"chat.example", 5051}},
      {"host:0", ServerAddress{"host", 0}, "host:0", ServerAddress{"host", 0}},
      {"host:00", ServerAddress{"host", 0}, "host:0", ServerAddress{"host", 0}},
      {"host:65535", ServerAddress{"host", 65535}, "host:65535", ServerAddress{"host", 65535}},
      {"host:065535", ServerAddress{"host", 65535}, "host:65535", ServerAddress{"host", 65535}},
      {"host:65536", std::nullopt, "", std::nullopt},
      {"host", std::nullopt, "", std::nullopt},
      {"host:", std::nullopt, "", std::nullopt},
      {"", std::nullopt, "", std::nullopt},
      {":", std::nullopt, "", std::nullopt},
      {":5051", ServerAddress{"", 5051}, ":5051", ServerAddress{"", 5051}},
      // ":" repeated: the identity takes the second piece, the connection the last.
      {"host:5051:9", ServerAddress{"host", 5051}, "host:5051", ServerAddress{"host:5051", 9}},
      {"host::5051", std::nullopt, "", ServerAddress{"host:", 5051}},
      {"::", std::nullopt, "", std::nullopt},
      // IPv6-looking texts open a connection, but give no identity: a first contact at one ends
      // once the connection is open.
      {"[::1]:5051", std::nullopt, "", ServerAddress{"::1", 5051}},
      {"::1:5051", std::nullopt, "", ServerAddress{"::1", 5051}},
      {"[::1]", std::nullopt, "", std::nullopt},
  };
  for (const auto& [text, identity, text_form, connection] : cases) {
    SCOPED_TRACE(text);
    const auto split = ServerAddress::split(text);
    EXPECT_EQ(split, identity);
    if (split) {
      EXPECT_EQ(split->text(), text_form);
    }
    const auto opened = rpc::split_address(text);
    ASSERT_EQ(opened.has_value(), connection.has_value());
    if (opened) {
      EXPECT_EQ((ServerAddress{opened->host, opened->port}), *connection);
    }
  }
}

TEST(ServerAddress, KeysEqualAddressesAlike) {
  const ServerAddress address{"chat.example", 5051};
  EXPECT_EQ(address, *ServerAddress::split("chat.example:05051"));
  EXPECT_EQ(std::hash<ServerAddress>{}(address),
            std::hash<ServerAddress>{}(*ServerAddress::split("chat.example:05051")));
  EXPECT_NE(address, (ServerAddress{"chat.example", 5052}));
  EXPECT_NE(address, (ServerAddress{"Chat.example", 5051}));  // the domain as written
  // The domain and the port stay apart: "example" at 51 is not "example5" at 1, though their
  // concatenations are alike.
  EXPECT_NE((ServerAddress{"example", 51}), (ServerAddress{"example5", 1}));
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
