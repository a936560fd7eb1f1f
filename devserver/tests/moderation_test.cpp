// Who is on the server and what its administrators may do to them, through VesperChatClient: the
// member list, promoting and demoting, kicking, banning and pardoning, and what a member who was
// kicked or banned is told at the next call.

#include <gtest/gtest.h>

#include "devserver/tests/harness.hpp"

namespace vesper::devserver::testing {
namespace {

using rpc::current_context;

// A server owned by bob, with alice and carol as plain members and a room to read and post in.
class Moderation : public ::testing::Test {
 protected:
  // Bob joins first, and the tests count on him being the owner from then on. Each test gets a new
  // fixture with its own servers in memory, so no rights or bans carry over between tests.
  void SetUp() override {
    tokens_[bob] = harness_.member(bob);
    tokens_[alice] = harness_.member(alice);
    tokens_[carol] = harness_.member(carol);
    ok(answer(harness_.run(chat_.create_room(current_context(), tokens_[bob], bob,
                                             chat::Room{0, "general", false, false}))));
  }

  enum class Act { promote, demote, kick, ban, pardon };

  // `actor` does `act` to `target`, naming `named` as the acting user (the actor by default).
  std::string act(Act act, const std::string& actor, const std::string& target,
                  std::optional<std::string> named = std::nullopt) {
    // The token comes from `actor` while the name sent comes from `named`, so a test can pair one
    // user's token with another's name. An actor needs an entry in tokens_, or at() throws; a
    // target may be any string.
    const auto& token = tokens_.at(actor);
    const std::string acting = named.value_or(actor);
    const auto context = current_context();
    switch (act) {
      case Act::promote:
        return outcome(answer(harness_.run(chat_.promote_user(context, token, acting, target))));
      case Act::demote:
        return outcome(answer(harness_.run(chat_.demote_user(context, token, acting, target))));
      case Act::kick:
        return outcome(answer(harness_.run(chat_.kick_user(context, token, acting, target))));
      case Act::ban:
        return outcome(answer(harness_.run(chat_.ban_user(context, token, acting, target))));
      case Act::pardon:
        return outcome(answer(harness_.run(chat_.pardon_user(context, token, acting, target))));
    }
    // Matches no expected outcome, so an Act without a case above fails its test instead of
    // passing unnoticed.
    return "?";
  }

  // Each listed member as "userid" with " owner" and " admin" after it where they hold the right.
  std::vector<std::string> listed() {
    // The order is kept as the server gives it, and the tests compare whole lists, so order counts
    // too. An owner who is also an administrator reads "@bob:localhost owner admin".
    std::vector<std::string> members;
    for (const auto& user : ok(answer(harness_.run(chat_.get_users(current_context()))))) {
      members.push_back(user.userid + (user.owner ? " owner" : "") + (user.admin ? " admin" : ""));
    }
    return members;
  }

  // What `member`'s own calls are answered: reading, posting, listing rooms, joining again.
  struct NextCalls {
    std::string read, post, rooms, join;
    // Lets a test compare all four answers in one expectation.
    bool operator==(const NextCalls&) const = default;
  };
  // Joining comes last because it can succeed: a kicked member would be back on the server, and
  // the calls after it would no longer show what a removed member is told. A caller must expect
  // `member` to be joined afterwards if `join` is "Ok".
  NextCalls next_calls(const std::string& member) {
    const auto& token = tokens_.at(member);
    const chat::User author{0, member, "", false, false};
    const chat::Message message{0, Timestamp{0, 0}, author, chat::Room{0, "general", false, false},
                                chat::content::Text{"still here?"}};
    NextCalls calls;
    calls.read = outcome(
        answer(harness_.run(chat_.get_messages_since(current_context(), token, member, 0))));
    calls.post =
        outcome(answer(harness_.run(chat_.send_message(current_context(), token, message))));
    calls.rooms = outcome(answer(harness_.run(chat_.get_rooms(current_context(), token, member))));
    calls.join = outcome(answer(harness_.run(chat_.join_server(current_context(), token, member))));
    return calls;
  }

  const std::string bob = "@bob:localhost";
  const std::string alice = "@alice:localhost";
  const std::string carol = "@carol:localhost";
  Harness harness_;
  // Must stay below harness_, which it is built from and whose client loop it uses; members are
  // destroyed in reverse order, so the client goes first. All three users share this one
  // connection, since the token in a call tells who is calling.
  chat::VesperChatClient chat_ = harness_.connect_chat();
  std::map<std::string, std::string> tokens_;
};

TEST_F(Moderation, TheMemberListHoldsWhoIsJoinedWithTheirRights) {
  EXPECT_EQ(listed(), (std::vector<std::string>{bob + " owner admin", alice, carol}));
  ASSERT_EQ(act(Act::promote, bob, alice), "Ok");
  // Leaving takes carol off the list altogether, while alice stays in her place and gains "
  // admin".
  ok(answer(harness_.run(chat_.leave_server(current_context(), tokens_[carol], carol))));
  EXPECT_EQ(listed(), (std::vector<std::string>{bob + " owner admin", alice + " admin"}));
}

// Administrators act on plain members; only the owner acts on administrators or demotes them, and
// nobody acts on the owner.
TEST_F(Moderation, WhoMayDoWhatToWhom) {
  // The references bind to the fixture's strings, or to a temporary made from a literal such as
  // "@nobody:localhost". Brace initialisation of an aggregate keeps that temporary alive as long
  // as the array; giving Case a constructor would end this and leave the reference dangling.
  struct Case {
    const char* name;
    Act act;
    const std::string& actor;
    const std::string& target;
    const char* expected;
  };
  // Carol is not banned, yet a plain member's pardon is answered "Unauthorized" and not
  // "UserNotFound": the right is judged before the ban is looked up.
  const Case as_member[] = {
      {"a member promotes", Act::promote, alice, carol, "Unauthorized"},
      {"a member kicks", Act::kick, alice, carol, "Unauthorized"},
      {"a member bans", Act::ban, alice, carol, "Unauthorized"},
      {"a member demotes", Act::demote, alice, bob, "Unauthorized"},
      {"a member pardons", Act::pardon, alice, carol, "Unauthorized"},
  };
  for (const auto& test : as_member) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(act(test.act, test.actor, test.target), test.expected);
  }
  // Refused calls must leave no trace, so the list is the same as after SetUp.
  EXPECT_EQ(listed(), (std::vector<std::string>{bob + " owner admin", alice, carol}));

  ASSERT_EQ(act(Act::promote, bob, alice), "Ok");
  // The rows run in order and build on each other. Once alice has promoted carol, she cannot kick
  // her; after bob demotes carol, the same kick succeeds, and a repeat finds her gone.
  // "NotInServer" is for someone who was once a member, "UserNotFound" for a name never seen.
  // Banning alice comes last because the earlier rows need her as an administrator.
  const Case as_admin[] = {
      {"an admin kicks the owner", Act::kick, alice, bob, "Unauthorized"},
      {"an admin bans the owner", Act::ban, alice, bob, "Unauthorized"},
      {"an admin demotes", Act::demote, alice, carol, "Unauthorized"},
      {"the owner demotes itself", Act::demote, bob, bob, "Unauthorized"},
      {"an unknown member", Act::kick, alice, "@nobody:localhost", "UserNotFound"},
      {"promoting an unknown member", Act::promote, alice, "@nobody:localhost", "UserNotFound"},
      {"pardoning someone not banned", Act::pardon, alice, carol, "UserNotFound"},
      {"an admin promotes", Act::promote, alice, carol, "Ok"},
      {"an admin kicks an admin", Act::kick, alice, carol, "Unauthorized"},
      {"the owner demotes an admin", Act::demote, bob, carol, "Ok"},
      {"an admin kicks a member", Act::kick, alice, carol, "Ok"},
      {"kicking one who is gone", Act::kick, alice, carol, "NotInServer"},
      {"the owner bans an admin", Act::ban, bob, alice, "Ok"},
  };
  for (const auto& test : as_admin) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(act(test.act, test.actor, test.target), test.expected);
  }
  EXPECT_EQ(listed(), (std::vector<std::string>{bob + " owner admin"}));
}

TEST_F(Moderation, TheActingUserMustBeTheTokensOwner) {
  // Bob would have the right to do these, and alice as a plain member would get "Unauthorized", so
  // "InvalidToken" shows that the mismatch between token and name is what was refused.
  for (const Act each : {Act::promote, Act::kick, Act::ban, Act::pardon, Act::demote}) {
    EXPECT_EQ(act(each, alice, carol, bob), "InvalidToken") << "naming the owner proves nothing";
  }
  EXPECT_EQ(listed(), (std::vector<std::string>{bob + " owner admin", alice, carol}));
}

TEST_F(Moderation, AKickedMemberIsToldSoAndMayJoinAgain) {
  ASSERT_EQ(act(Act::kick, bob, carol), "Ok");
  // The first three calls are refused and the fourth lets carol back in, which is why the list
  // below holds her again.
  EXPECT_EQ(next_calls(carol), (NextCalls{"NotInServer", "NotInServer", "NotInServer", "Ok"}));
  EXPECT_EQ(listed(), (std::vector<std::string>{bob + " owner admin", alice, carol}));
}

TEST_F(Moderation, ABannedMemberIsToldSoUntilPardoned) {
  // Makes carol an administrator first, so that the ban has rights to take away.
  ASSERT_EQ(act(Act::promote, bob, carol), "Ok");
  ASSERT_EQ(act(Act::ban, bob, carol), "Ok");
  // Reading, posting and listing rooms answer as after a kick; only joining tells a ban apart.
  EXPECT_EQ(next_calls(carol),
            (NextCalls{"NotInServer", "NotInServer", "NotInServer", "Unauthorized"}));
  EXPECT_EQ(listed(), (std::vector<std::string>{bob + " owner admin", alice}));
  EXPECT_FALSE(answer(harness_.run(chat_.is_user_admin(current_context(), tokens_[carol]))))
      << "a ban takes the rights with it";

  ASSERT_EQ(act(Act::pardon, bob, carol), "Ok");
  EXPECT_EQ(act(Act::pardon, bob, carol), "UserNotFound") << "no longer banned";
  EXPECT_EQ(
      outcome(answer(harness_.run(chat_.join_server(current_context(), tokens_[carol], carol)))),
      "Ok");
  // Carol returns as a plain member: neither the pardon nor the new join gives back the rights she
  // had before the ban.
  EXPECT_EQ(listed(), (std::vector<std::string>{bob + " owner admin", alice, carol}));
}

}  // namespace
}  // namespace vesper::devserver::testing
