// VesperChat through VesperChatClient: server tokens checked with the authentication server, who
// may do what, and what each member may read.

#include <gtest/gtest.h>

#include "devserver/tests/harness.hpp"

namespace vesper::devserver::testing {
namespace {

using rpc::current_context;

// Only the roomid identifies the room. The id, timestamp and room flags are placeholders: a
// message for "staff" is judged by the server's own record of that room, not by the false flags
// sent here.
chat::Message text_message(const chat::User& author, const std::string& roomid, std::string text) {
  return chat::Message{0, Timestamp{0, 0}, author, chat::Room{0, roomid, false, false},
                       chat::content::Text{std::move(text)}};
}

// A server with its owner bob and a plain member alice, and rooms for every kind of right.
class ChatRules : public ::testing::Test {
 protected:
  // bob has to come before alice, because the first member becomes the owner and the rooms below
  // can only be created by an admin.
  void SetUp() override {
    bob_token_ = harness_.member(bob);
    alice_token_ = harness_.member(alice);
    bob_user_ = ok(answer(harness_.run(chat_.get_user(current_context(), bob))));
    alice_user_ = ok(answer(harness_.run(chat_.get_user(current_context(), alice))));
    // Each restricted room sets one flag: "announcements" can be read by members but written only
    // by admins, and "staff" is closed to members altogether.
    for (const auto& room :
         {chat::Room{0, "general", false, false}, chat::Room{0, "announcements", true, false},
          chat::Room{0, "staff", false, true}}) {
      ok(answer(harness_.run(chat_.create_room(current_context(), bob_token_, bob, room))));
    }
  }

  // The token and the author are separate arguments so that a test can pair one member's token
  // with another's name.
  std::string send(const std::string& token, const chat::User& author, const std::string& roomid) {
    return outcome(answer(harness_.run(
        chat_.send_message(current_context(), token, text_message(author, roomid, "hi")))));
  }

  std::vector<std::string> roomids(const std::string& token, const std::string& userid) {
    std::vector<std::string> ids;
    for (const auto& room :
         ok(answer(harness_.run(chat_.get_rooms(current_context(), token, userid))))) {
      ids.push_back(room.roomid);
    }
    return ids;
  }

  const std::string bob = "@bob:localhost";
  const std::string alice = "@alice:localhost";
  // The harness must be declared before the client, which is initialised from it. Members are
  // destroyed in reverse, so the client also goes first.
  Harness harness_;
  chat::VesperChatClient chat_ = harness_.connect_chat();
  // These are server tokens for the chat calls, not the account tokens they come from.
  std::string bob_token_, alice_token_;
  chat::User bob_user_, alice_user_;
};

TEST_F(ChatRules, ServerTokenBindsHostPortServerAndUser) {
  // A new sign-in provides an account token, from which the rows derive server tokens for
  // different hosts, ports and servers.
  const std::string token = harness_.sign_in(alice);
  const auto port = harness_.chat_server().port();
  struct Case {
    const char* name;
    std::string server_token;
    std::string userid;
    const char* expected;
  };
  // Each derived token that is refused differs from the first row in one part only. bob is a real
  // member, so his row fails because the token is not his and not because the user is unknown.
  const Case cases[] = {
      {"as 127.0.0.1", stoken(token, "lobby", "127.0.0.1", port), alice, "Ok"},
      {"as localhost", stoken(token, "lobby", "localhost", port), alice, "Ok"},
      {"another host name", stoken(token, "lobby", "example.org", port), alice, "InvalidToken"},
      {"another port", stoken(token, "lobby", "127.0.0.1", static_cast<std::uint16_t>(port + 1)),
       alice, "InvalidToken"},
      {"another server", stoken(token, "other", "127.0.0.1", port), alice, "InvalidToken"},
      {"another user's name", stoken(token, "lobby", "127.0.0.1", port), bob, "InvalidToken"},
      {"the account token itself", token, alice, "InvalidToken"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(outcome(answer(harness_.run(
                  chat_.get_rooms(current_context(), test.server_token, test.userid)))),
              test.expected);
  }

  const auto auth = harness_.connect_auth();
  // The chat server first sees this token after the sign-out, so the case does not cover a token
  // it had already accepted.
  const std::string gone = harness_.sign_in(alice);
  ok(answer(harness_.run(auth.sign_out(current_context(), alice, gone))));
  EXPECT_EQ(outcome(answer(harness_.run(
                chat_.get_rooms(current_context(), harness_.server_token(gone), alice)))),
            "InvalidToken")
      << "a signed-out token is refused";
}

// These two calls carry no user id, so the server has to work out from the token whose rights to
// report.
TEST_F(ChatRules, AdminAndOwnerAnswerForATokenAlone) {
  EXPECT_TRUE(answer(harness_.run(chat_.is_user_admin(current_context(), bob_token_))));
  EXPECT_TRUE(answer(harness_.run(chat_.is_user_owner(current_context(), bob_token_))));
  EXPECT_FALSE(answer(harness_.run(chat_.is_user_admin(current_context(), alice_token_))));
  EXPECT_FALSE(answer(harness_.run(chat_.is_user_owner(current_context(), alice_token_))));
  // A new login gives a token the chat server has never seen.
  const auto fresh = harness_.server_token(harness_.sign_in(bob), "localhost");
  // The rights belong to the member and not to the token, so bob's new login for another host name
  // has them at once.
  EXPECT_TRUE(answer(harness_.run(chat_.is_user_admin(current_context(), fresh))));
  EXPECT_TRUE(answer(harness_.run(chat_.is_user_owner(current_context(), fresh))));
  // A token that belongs to nobody gives false, not an error.
  EXPECT_FALSE(answer(harness_.run(chat_.is_user_admin(current_context(), std::string(64, 'a')))));
}

TEST_F(ChatRules, OnlyAdminsManageRooms) {
  // Token and user id vary separately, which allows a valid token to be sent with someone else's
  // id.
  const auto create = [&](const std::string& token, const std::string& userid) {
    return outcome(answer(harness_.run(chat_.create_room(current_context(), token, userid,
                                                         chat::Room{0, "random", false, false}))));
  };
  const auto remove = [&](const std::string& token, const std::string& userid) {
    return outcome(
        answer(harness_.run(chat_.delete_room(current_context(), token, userid, "general"))));
  };
  // alice's attempts come first, while "general" still exists, so her refusal to delete it is
  // about rights and not about a missing room.
  EXPECT_EQ(create(alice_token_, alice), "Unauthorized");
  EXPECT_EQ(remove(alice_token_, alice), "Unauthorized");
  // The token is matched with the user id before rights are considered, hence InvalidToken and not
  // Unauthorized.
  EXPECT_EQ(create(alice_token_, bob), "InvalidToken") << "naming the owner proves nothing";
  EXPECT_EQ(create(bob_token_, bob), "Ok");
  EXPECT_EQ(create(bob_token_, bob), "Error") << "the room id is taken";
  EXPECT_EQ(remove(bob_token_, bob), "Ok");
  // The first deletion removed the room, so repeating it reports a missing room instead of
  // succeeding silently.
  EXPECT_EQ(remove(bob_token_, bob), "RoomNotFound");
}

TEST_F(ChatRules, SendingFollowsRoomRights) {
  // A missing room is reported as such to members and admins alike. For an existing room that a
  // member may not write to, the answer is Unauthorized, even if the member cannot view it.
  const struct {
    const char* room;
    const char* member;
    const char* admin;
  } cases[] = {
      {"general", "Ok", "Ok"},
      {"announcements", "Unauthorized", "Ok"},
      {"staff", "Unauthorized", "Ok"},
      {"missing", "RoomNotFound", "RoomNotFound"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.room);
    EXPECT_EQ(send(alice_token_, alice_user_, test.room), test.member);
    EXPECT_EQ(send(bob_token_, bob_user_, test.room), test.admin);
  }
  // eve has an account and a valid server token but has never joined, which must give NotInServer
  // and not InvalidToken.
  const auto outsider =
      harness_.server_token(harness_.sign_up("@eve:localhost", "eve@example.com"));
  // Her user record is written by hand, as she has none on this server.
  EXPECT_EQ(send(outsider, chat::User{0, "@eve:localhost", "eve", false, false}, "general"),
            "NotInServer");
  EXPECT_EQ(send(alice_token_, bob_user_, "general"), "InvalidToken")
      << "the token must belong to the author named";
}

TEST_F(ChatRules, AuthorIsTheVerifiedMember) {
  // The forged copy keeps alice's userid so that it still fits her token. Only name, admin and id
  // are false, and the server must replace all three with its own record.
  chat::User forged = alice_user_;
  forged.name = "Mallory";
  forged.admin = true;
  forged.id = bob_user_.id;
  const auto sent = ok(answer(harness_.run(
      chat_.send_message(current_context(), alice_token_, text_message(forged, "general", "x")))));
  EXPECT_EQ(sent.user, alice_user_);
}

TEST_F(ChatRules, ReadersSeeOnlyRoomsTheyMayView) {
  // The messages are sent in a different order from the one in which the rooms were created, so
  // the checks below can tell the two orders apart. They also depend on every send succeeding,
  // hence ASSERT.
  ASSERT_EQ(send(bob_token_, bob_user_, "general"), "Ok");
  ASSERT_EQ(send(bob_token_, bob_user_, "staff"), "Ok");
  ASSERT_EQ(send(bob_token_, bob_user_, "announcements"), "Ok");
  const auto rooms_of = [](const std::vector<chat::Message>& messages) {
    std::vector<std::string> rooms;
    for (const auto& message : messages)
      rooms.push_back(message.room.roomid);
    return rooms;
  };
  // Starts from 0, so a message absent from the result was withheld and not merely older than the
  // starting point.
  const auto since = [&](const std::string& token, const std::string& userid) {
    return ok(answer(harness_.run(chat_.get_messages_since(current_context(), token, userid, 0))));
  };
  EXPECT_EQ(rooms_of(since(bob_token_, bob)),
            (std::vector<std::string>{"general", "staff", "announcements"}));
  // The staff message lies between the two others: it is left out without ending the list or
  // disturbing the order.
  EXPECT_EQ(rooms_of(since(alice_token_, alice)),
            (std::vector<std::string>{"general", "announcements"}));
  // Rooms are listed in the order SetUp created them.
  EXPECT_EQ(roomids(bob_token_, bob),
            (std::vector<std::string>{"general", "announcements", "staff"}));
  EXPECT_EQ(roomids(alice_token_, alice), (std::vector<std::string>{"general", "announcements"}));

  // Leaving ends the membership but not the session, so the same token now gives NotInServer
  // instead of InvalidToken, for reading and for leaving again.
  ok(answer(harness_.run(chat_.leave_server(current_context(), alice_token_, alice))));
  EXPECT_EQ(outcome(answer(
                harness_.run(chat_.get_messages_since(current_context(), alice_token_, alice, 0)))),
            "NotInServer");
  EXPECT_EQ(
      outcome(answer(harness_.run(chat_.leave_server(current_context(), alice_token_, alice)))),
      "NotInServer");
}

TEST_F(ChatRules, LargeMessagesComeInAnswersOfBoundedSize) {
  // An answer ends with the message that takes its texts to 4 MiB: a large message comes whole,
  // in an answer of its own at most, and the client reads on from the last id it got.
  for (const std::size_t size : {std::size_t{1} << 20, std::size_t{5} << 20, std::size_t{2}}) {
    // The sizes are 1 MiB, 5 MiB and 2 bytes, sent in that order, so the large message falls in
    // the middle.
    ASSERT_EQ(outcome(answer(harness_.run(
                  chat_.send_message(current_context(), bob_token_,
                                     text_message(bob_user_, "general", std::string(size, 'x')))))),
              "Ok");
  }
  const auto sizes = [](const auto& messages) {
    std::vector<std::size_t> out;
    for (const auto& message : messages)
      out.push_back(std::get<chat::content::Text>(message.data).text.size());
    return out;
  };
  const auto first =
      ok(answer(harness_.run(chat_.get_messages_since(current_context(), bob_token_, bob, 0))));
  // After the first message the answer holds 1 MiB, below the bound, so the next is added whole
  // and takes it to 6 MiB. That ends the answer and leaves the 2-byte message for the following
  // one.
  EXPECT_EQ(sizes(first), (std::vector<std::size_t>{1 << 20, 5 << 20}));
  // Calling back() on an empty vector is undefined, so the test has to stop here if nothing came.
  ASSERT_FALSE(first.empty());
  const auto rest = ok(answer(
      harness_.run(chat_.get_messages_since(current_context(), bob_token_, bob, first.back().id))));
  EXPECT_EQ(sizes(rest), (std::vector<std::size_t>{2}));

  // The event stream pages the same way.
  const auto poll = [&](std::uint32_t index) {
    // The request is passed to the service directly and holds only an index: no token and no user
    // id.
    auto outcome = harness_.run(chat_.service().call(
        current_context(), chat::requests::PollEventsSince{index}, "VesperChat.poll_events_since"));
    if (!outcome) throw std::runtime_error(rpc::to_string(outcome.error()));
    // std::get throws if the answer is of another kind, so a mismatched response fails the test.
    return std::get<chat::responses::PollEventsSince>(*outcome).value;
  };
  const auto events = poll(0);
  std::vector<std::string> kinds;
  for (const auto& [index, event] : events)
    kinds.push_back(std::string(json::variant_name(event)));
  // Three rooms exist, but "staff" is not announced here. The answer ends with the 5 MiB message,
  // before the 2-byte one.
  EXPECT_EQ(kinds, (std::vector<std::string>{"NewRoom", "NewRoom", "NewMessage", "NewMessage"}));
  ASSERT_FALSE(events.empty());
  // Reading on from the last index received yields the one message left over.
  EXPECT_EQ(poll(events.back().first).size(), 1u);
}

// Polling identifies no user, so the stream may hold only what needs no special right to see. Its
// indexes serve as reading positions, as message ids do for get_messages_since.
TEST_F(ChatRules, EventStreamNumbersWhatAnyoneMaySee) {
  ASSERT_EQ(send(bob_token_, bob_user_, "general"), "Ok");
  ASSERT_EQ(send(bob_token_, bob_user_, "staff"), "Ok");
  // The room is deleted after its message was sent. The earlier events about it stay in the
  // stream, and the deletion is added as an event of its own.
  ok(answer(harness_.run(chat_.delete_room(current_context(), bob_token_, bob, "general"))));

  const auto poll = [&](std::uint32_t index) {
    auto outcome = harness_.run(chat_.service().call(
        current_context(), chat::requests::PollEventsSince{index}, "VesperChat.poll_events_since"));
    if (!outcome) throw std::runtime_error(rpc::to_string(outcome.error()));
    return std::get<chat::responses::PollEventsSince>(*outcome).value;
  };
  const auto events = poll(0);
  std::vector<std::string> kinds;
  for (std::size_t i = 0; i < events.size(); ++i) {
    kinds.push_back(std::string(json::variant_name(events[i].second)));
    // Indexes must strictly increase, but the test does not require them to be consecutive. The
    // first event has no predecessor to compare with.
    if (i > 0) {
      EXPECT_GT(events[i].first, events[i - 1].first);
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"NewRoom", "NewRoom", "NewMessage", "DeleteRoom"}))
      << "the staff room and its message stay out";
  // The lines below index up to events[3], so a shorter list has to stop the test here.
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(std::get<chat::events::DeleteRoom>(events[3].second).roomid, "general");
  // The given index is excluded: after the second NewRoom only the message and the deletion
  // remain, and after the last event nothing does.
  EXPECT_EQ(poll(events[1].first).size(), 2u);
  EXPECT_TRUE(poll(events[3].first).empty());
}

}  // namespace
}  // namespace vesper::devserver::testing
