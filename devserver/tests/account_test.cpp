// VesperAuth through VesperAuthClient, and the whole road from a new account to a message read
// back from the chat server.

#include <gtest/gtest.h>

#include "devserver/tests/harness.hpp"

namespace vesper::devserver::testing {
namespace {

using rpc::current_context;

// Each step feeds the next: the account token and the server id that get_info returns make the
// server token, and the chat calls that need a token take that one instead of the account token.
TEST(DevServerRoad, NewAccountToMessageReadBack) {
  Harness harness;
  const std::string user = "@bob:localhost";
  const std::string token = harness.sign_up(user, "bob@example.com");
  EXPECT_EQ(token.size(), 64u);

  // The port is read from the running server, so the expected strings below are built from it
  // rather than written out.
  const auto auth = harness.connect_auth();
  const auto port = harness.chat_server().port();
  ok(answer(harness.run(auth.add_server(current_context(), user, token, "127.0.0.1", port))));
  const auto account = ok(answer(harness.run(auth.get_all_data(current_context(), user, token))));
  EXPECT_EQ(account.username, user);
  EXPECT_EQ(account.email, "bob@example.com");
  // A single entry carries no separator; further entries would be joined with "|".
  EXPECT_EQ(account.servers, "127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(account.login_code, std::nullopt);
  EXPECT_EQ(account.bigtoken, std::nullopt);

  const auto chat = harness.connect_chat();
  const auto info = answer(harness.run(chat.get_info(current_context())));
  EXPECT_EQ(info.server_id, "lobby");
  // The server token is derived from the account token, the server id, the host and the port. That
  // is why get_info, which takes no token, has to come first.
  const std::string server_token = stoken(token, info.server_id, "127.0.0.1", port);

  // Nobody has joined yet, and the answer is a plain false rather than an error. The same call
  // with the same token turns true after join_server.
  EXPECT_FALSE(answer(harness.run(chat.is_user_admin(current_context(), server_token))));
  const auto joined =
      ok(answer(harness.run(chat.join_server(current_context(), server_token, user))));
  EXPECT_EQ(joined.userid, user);
  // The display name is taken from the user id: "@bob:localhost" gives "bob".
  EXPECT_EQ(joined.name, "bob");
  EXPECT_TRUE(joined.owner && joined.admin) << "the first member owns the server";
  EXPECT_TRUE(answer(harness.run(chat.is_user_admin(current_context(), server_token))));
  EXPECT_TRUE(answer(harness.run(chat.is_user_owner(current_context(), server_token))));

  // The id 0 is only a placeholder. The server assigns the real one, so later steps must use the
  // returned room, not the one sent.
  const auto room = ok(answer(harness.run(chat.create_room(
      current_context(), server_token, user, chat::Room{0, "general", false, false}))));
  EXPECT_GT(room.id, 0);
  // Comparing with the returned room also checks the assigned id, and that no other room exists on
  // a new server.
  EXPECT_EQ(ok(answer(harness.run(chat.get_rooms(current_context(), server_token, user)))),
            std::vector<chat::Room>{room});

  const auto author = ok(answer(harness.run(chat.get_user(current_context(), user))));
  EXPECT_EQ(author, joined);
  // Sends a text with id 0 and timestamp 0, both of which the server replaces, and returns the
  // message as the server recorded it.
  const auto send = [&](std::string text) {
    return ok(answer(harness.run(chat.send_message(
        current_context(), server_token,
        chat::Message{0, Timestamp{0, 0}, author, room, chat::content::Text{std::move(text)}}))));
  };
  const auto first = send("hello");
  const auto second = send("again");
  EXPECT_GT(first.id, 0);
  // Ids must grow in sending order, because get_messages_since uses an id as the position to read
  // on from.
  EXPECT_GT(second.id, first.id);
  EXPECT_GT(first.timestamp.seconds, 1'600'000'000) << "the server stamps the time";
  EXPECT_EQ(first.user, author);

  // Every assigned id is above 0, so asking from 0 returns the whole history, oldest first.
  const auto all =
      ok(answer(harness.run(chat.get_messages_since(current_context(), server_token, user, 0))));
  EXPECT_EQ(all, (std::vector<chat::Message>{first, second}));
  // The given id is excluded: asking from the first message's id returns only the second, so a
  // client can pass the last id it holds without getting that message again.
  const auto later = ok(answer(
      harness.run(chat.get_messages_since(current_context(), server_token, user, first.id))));
  EXPECT_EQ(later, std::vector<chat::Message>{second});
}

// One way of using a login code. The steps run in a fixed order: earlier redemption, wrong
// guesses, waiting, and then the attempt that is compared with the expected outcome.
struct CodeCase {
  const char* name;
  std::chrono::seconds wait;  // between issuing the code and using it
  int wrong_guesses;          // before the right code
  bool used_before;           // the right code was already redeemed once
  const char* expected;
};

TEST(DevServerAccounts, LoginCodesAreValidTenMinutesOnce) {
  using std::chrono::seconds;
  // The rows sit on both sides of each limit. A code works at 599 seconds and not at 600, and it
  // survives four wrong guesses but not a fifth. Expired, exhausted and used codes all give the
  // same error.
  const CodeCase cases[] = {
      {"fresh code", seconds(0), 0, false, "Ok"},
      {"just before expiry", seconds(599), 0, false, "Ok"},
      {"expired", seconds(600), 0, false, "InvalidLoginCode"},
      {"after a few wrong guesses", seconds(0), 4, false, "Ok"},
      {"after too many wrong guesses", seconds(0), 5, false, "InvalidLoginCode"},
      {"used twice", seconds(0), 0, true, "InvalidLoginCode"},
  };
  // All cases share one harness, so its clock keeps the time added by earlier rows. That does no
  // harm, because each row gets its code after those advances.
  Harness harness;
  const auto auth = harness.connect_auth();
  int account = 0;
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A new account for each row keeps guesses and used codes from affecting the next. For
    // "@user3:localhost", substr(1, 5) gives "user3" and so a distinct address; five characters
    // are enough only while the account number has one digit.
    const std::string user = "@user" + std::to_string(++account) + ":localhost";
    ok(answer(harness.run(
        auth.create_account_flow(current_context(), user, user.substr(1, 5) + "@example.com"))));
    // The code is fetched from the harness, so this must follow the call that issues it.
    const std::uint32_t code = harness.last_code(user);
    if (test.used_before) {
      ok(answer(harness.run(auth.finish_login_flow(current_context(), user, code))));
    }
    for (int i = 0; i < test.wrong_guesses; ++i) {
      // The wrong guess is the next number, such as 123457 for 123456. For 999999 it is 100000
      // instead, which keeps the guess at six digits.
      EXPECT_EQ(outcome(answer(harness.run(auth.finish_login_flow(
                    current_context(), user, code == 999999 ? 100000 : code + 1)))),
                "InvalidLoginCode");
    }
    harness.advance_clock(test.wait);
    EXPECT_EQ(outcome(answer(harness.run(auth.finish_login_flow(current_context(), user, code)))),
              test.expected);
  }
}

// Each refused call has one thing wrong with it, so the error can be traced to that cause.
TEST(DevServerAccounts, RefusesTakenNamesAndUnknownUsers) {
  Harness harness;
  const auto auth = harness.connect_auth();
  harness.sign_up("@bob:localhost", "bob@example.com");
  const auto create = [&](std::string user, std::string email) {
    return outcome(answer(harness.run(auth.create_account_flow(current_context(), user, email))));
  };
  EXPECT_EQ(create("@bob:localhost", "other@example.com"), "UsernameTaken");
  // The name is free here, so only the address can clash: addresses are compared without regard to
  // case.
  EXPECT_EQ(create("@robert:localhost", "BOB@example.com"), "EmailTaken");
  // The name lacks both the leading "@" and the host part.
  EXPECT_EQ(create("bob", "b@example.com"), "InvalidUsername");
  EXPECT_EQ(create("@carol:localhost", "not an address"), "InvalidEmail");
  // Starting a login tells an unknown user apart, but finishing one does not: there the answer is
  // the same as for a wrong code.
  EXPECT_EQ(outcome(answer(harness.run(
                auth.create_login_flow(current_context(), "@nobody:localhost", std::nullopt)))),
            "UserNotFound");
  EXPECT_EQ(outcome(answer(harness.run(
                auth.finish_login_flow(current_context(), "@nobody:localhost", 123456)))),
            "InvalidLoginCode");
}

TEST(DevServerAccounts, SignOutEndsOnlyThatSession) {
  Harness harness;
  const std::string user = "@bob:localhost";
  const auto first = harness.sign_up(user, "bob@example.com");
  // A second sign-in adds a session and leaves the first token valid until it is signed out.
  const auto second = harness.sign_in(user);
  EXPECT_NE(first, second);
  const auto auth = harness.connect_auth();
  ok(answer(harness.run(auth.sign_out(current_context(), user, first))));
  EXPECT_EQ(outcome(answer(harness.run(auth.get_all_data(current_context(), user, first)))),
            "InvalidToken");
  // Signing out is not repeatable: the token is already invalid, so the second call is refused.
  EXPECT_EQ(outcome(answer(harness.run(auth.sign_out(current_context(), user, first)))),
            "InvalidToken");
  EXPECT_EQ(outcome(answer(harness.run(auth.get_all_data(current_context(), user, second)))), "Ok");
  EXPECT_EQ(
      outcome(answer(harness.run(auth.get_all_data(current_context(), "@eve:localhost", second)))),
      "InvalidToken")
      << "a token works only with its own user id";
}

TEST(DevServerAccounts, DeletedAccountIsGone) {
  Harness harness;
  const std::string user = "@bob:localhost";
  const auto token = harness.sign_up(user, "bob@example.com");
  const auto auth = harness.connect_auth();
  ok(answer(harness.run(auth.delete_account(current_context(), user, token))));
  // The token ends with the account, although it was never signed out.
  EXPECT_EQ(outcome(answer(harness.run(auth.get_all_data(current_context(), user, token)))),
            "InvalidToken");
  EXPECT_EQ(
      outcome(answer(harness.run(auth.create_login_flow(current_context(), user, std::nullopt)))),
      "UserNotFound");
  // Signing up with the same name and address succeeds only if both were released.
  EXPECT_FALSE(harness.sign_up(user, "bob@example.com").empty()) << "the name is free again";
}

TEST(DevServerAccounts, ServerListKeepsOrderAndRefusesRepeats) {
  Harness harness;
  const std::string user = "@bob:localhost";
  const auto token = harness.sign_up(user, "bob@example.com");
  const auto auth = harness.connect_auth();
  const auto add = [&](std::string domain, std::uint16_t port) {
    return outcome(
        answer(harness.run(auth.add_server(current_context(), user, token, domain, port))));
  };
  const auto remove = [&](std::string domain, std::uint16_t port) {
    return outcome(
        answer(harness.run(auth.remove_server(current_context(), user, token, domain, port))));
  };
  // Reads the list afresh from the server on each call, so every check sees the stored state.
  const auto servers = [&] {
    return ok(answer(harness.run(auth.get_all_data(current_context(), user, token)))).servers;
  };
  EXPECT_EQ(servers(), "");
  EXPECT_EQ(add("b.example", 5051), "Ok");
  EXPECT_EQ(add("a.example", 5051), "Ok");
  // An entry is the pair of domain and port, so the same domain with port 5052 is a new server,
  // while repeating both is refused.
  EXPECT_EQ(add("b.example", 5052), "Ok");
  EXPECT_EQ(add("a.example", 5051), "AlreadyJoinedServer");
  EXPECT_EQ(add("x|y", 5051), "Error") << "a \"|\" would split the list";
  // The order is that of adding, not alphabetical, and the two refused additions left nothing
  // behind.
  EXPECT_EQ(servers(), "b.example:5051|a.example:5051|b.example:5052");
  EXPECT_EQ(remove("a.example", 5051), "Ok");
  EXPECT_EQ(remove("a.example", 5051), "NotInServer");
  // Removing the middle entry leaves the others in their order, with a single separator between
  // them.
  EXPECT_EQ(servers(), "b.example:5051|b.example:5052");
  // This server is not in the list yet, so only the token can be the reason for refusal.
  EXPECT_EQ(outcome(answer(
                harness.run(auth.add_server(current_context(), user, "wrong", "c.example", 1)))),
            "InvalidToken");
}

}  // namespace
}  // namespace vesper::devserver::testing
