// Failures in plain words: the sentence built from what was being done and why it failed, and the
// frame step's log lines, which stay exactly as they are and carry what they are about.

#include "src/app/failure_words.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "app/app_fixture.hpp"
#include "app/recent_log.hpp"

namespace vesper::app {
namespace {

using namespace std::chrono_literals;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;

// Each row is checked against the whole sentence, so any change of wording in plain_words has to
// be made here too. Rows that differ in one field show what that field decides: fetch_server with
// UnableToConnectToServer and a retry of 8s says "trying again in 8 s", while the same failure
// without a retry tells the user to check the address or remove it.
TEST(PlainWords, SayWhatFailedAndWhatToDo) {
  // The inner braces build a Failure from operation, cause, subject and retry, in that order; the
  // last two may be left out. The cause may be an ErrorCode, a CallError::Kind, or {} for none.
  struct Case {
    Failure failure;
    std::string said;
  };
  // The last row pins the cut: 79 letters and "éé" make 81 characters, of which 80 are kept, the
  // 79 and one "é", before the "…". As "é" takes two bytes in UTF-8, a cut at 80 bytes would split
  // it.
  const Case cases[] = {
      {{Operation::finish_login, ErrorCode::InvalidLoginCode},
       "The code was not accepted. Check it, or ask for a new one."},
      {{Operation::create_room, ErrorCode::Error, "x"},
       "The server refused to create the room \"x\". Try another name."},
      {{Operation::fetch_server, ErrorCode::UnableToConnectToServer, "localhost:5051", 8s},
       "localhost:5051 cannot be reached; trying again in 8 s."},
      {{Operation::fetch_server, ErrorCode::UnableToConnectToServer, "localhost:5051"},
       "localhost:5051 cannot be reached. Check its address, or remove it from the list."},
      {{Operation::fetch_server, ErrorCode::NotInServer, "localhost:5051"},
       "The account is no longer a member of localhost:5051. Select it and choose Join."},
      {{Operation::request_login_code, ErrorCode::UnableToConnectToServer, "localhost:5052"},
       "The sign-in server localhost:5052 cannot be reached. Check its domain and port."},
      {{Operation::request_login_code, ErrorCode::UsernameTaken},
       "That user name is taken. Choose another."},
      {{Operation::add_server, ErrorCode::AlreadyJoinedServer, "localhost:5051"},
       "The account has localhost:5051 already."},
      {{Operation::create_room, ErrorCode::RPCError, "news"},
       "The room \"news\" was not created: the server did not answer. Try again."},
      // Without the name it would have named.
      {{Operation::create_room, ErrorCode::Error},
       "The server refused to create the room. Try another name."},
      {{Operation::sign_out, rpc::CallError::Kind::DeadlineExceeded},
       "The server could not be told of the logout; this computer has forgotten the account all "
       "the same."},
      {{Operation::reach_server, {}, "127.0.0.1:5051", 2s},
       "127.0.0.1:5051 cannot be reached; trying again in 2 s."},
      {{Operation::join_server, ErrorCode::RPCError, "127.0.0.1:5051", 4s},
       "127.0.0.1:5051 could not be joined yet; trying again in 4 s."},
      // A subject is shown on one line, and a long one cut at a character.
      {{Operation::create_room, ErrorCode::Error, "two\nlines"},
       "The server refused to create the room \"two lines\". Try another name."},
      {{Operation::create_room, ErrorCode::Error, std::string(79, 'a') + "éé"},
       "The server refused to create the room \"" + std::string(79, 'a') +
           "é…\". Try another name."},
  };
  for (const auto& c : cases) {
    // The expectation below does not stop the loop, so the trace tells which row a mismatch
    // belongs to.
    SCOPED_TRACE(c.said);
    EXPECT_EQ(plain_words(c.failure), c.said);
  }
}

// Every operation failing for every reason gets a whole sentence: no placeholder left, no subject
// it does not have.
TEST(PlainWords, EveryOperationAndCauseReadsAsASentence) {
  // Starts with the empty alternative, so that a failure without any cause is tried as well.
  std::vector<FailureCause> causes{std::monostate{}};
  // Walks the enum by number from 0 to UnableToConnectToServer. An error code placed after that
  // one is not tried until this bound moves.
  for (int code = 0; code <= static_cast<int>(ErrorCode::UnableToConnectToServer); ++code)
    causes.emplace_back(static_cast<ErrorCode>(code));
  // These kinds are listed by hand, so a new CallError::Kind has to be added here to be covered.
  for (const auto kind :
       {rpc::CallError::Kind::Shutdown, rpc::CallError::Kind::Send, rpc::CallError::Kind::Receive,
        rpc::CallError::Kind::DeadlineExceeded, rpc::CallError::Kind::Server}) {
    causes.emplace_back(kind);
  }
  // Bounded by reach_server in the same way: an operation declared after it would be left out.
  for (int operation = 0; operation <= static_cast<int>(Operation::reach_server); ++operation) {
    for (const auto& cause : causes) {
      // Each pair of operation and cause is tried four ways: with and without a subject, with and
      // without a retry.
      for (const char* subject : {"", "lobby.example:5051"}) {
        for (const auto retry : {std::optional<std::chrono::seconds>(), std::optional(3s)}) {
          const Failure failure(static_cast<Operation>(operation), cause, subject, retry);
          const std::string said = plain_words(failure);
          SCOPED_TRACE(said);
          // A brace in the result means that a format placeholder was never filled in.
          EXPECT_THAT(said, Not(HasSubstr("{")));
          EXPECT_THAT(said, EndsWith("."));
          // Rules out a bare "." or a fragment, which would pass the check on the ending.
          EXPECT_GT(said.size(), 10u);
          // A sentence that quotes or opens with its subject must be worded differently without
          // one, or it would show an empty pair of quotes or begin with a space.
          if (!*subject) {
            EXPECT_THAT(said, Not(HasSubstr("\"\"")));
            EXPECT_NE(said.front(), ' ');
          }
        }
      }
    }
  }
}

// The frame step's lines as the log's readers know them, each carrying its failure. The window's
// sink goes first, so that it outlives the jobs' threads.
class FailureLines : public ::testing::Test {
 protected:
  testing_support::RecentLog recent_log;
  std::shared_ptr<log::RecentLines> recent = recent_log.sink;
  testing_support::LogCapture log;
  testing_support::FrameDriver driver;
  // Declared after the driver because its runtime holds a callback into the driver. Members are
  // destroyed in reverse, so the app goes first and the driver then joins its threads while both
  // logs still exist.
  VesperApp app{driver.runtime()};
  const testing_support::ClosedPort closed_port;
  // Reads closed_port, so it has to stay declared below it.
  const std::string nowhere = "127.0.0.1:" + std::to_string(closed_port.port());

  // Steps the app on the test's own thread and asks done after each step, so done may read the
  // app's state between frames. False means that 20 seconds passed without it holding.
  template <class Done>
  bool frames_until(Done done) {
    return driver.run_frames_until(app, done, std::chrono::seconds(20));
  }
};

// Each error is put straight into the channel a job would answer on, so the step's handling is
// tested without a server. One app serves all rows, so what a row sets is still there for the
// next.
TEST_F(FailureLines, TheLinesStayAsTheyAreAndCarryWhatFailed) {
  struct Case {
    std::function<void(VesperApp&)> send;
    const char* line;
    Operation operation;
    ErrorCode code;
    const char* subject;
  };
  // The add_server row sets no address, yet expects "localhost:5051": that subject comes from what
  // the app already holds, not from the channel.
  const Case cases[] = {
      {[](VesperApp& a) {
         a.login_flow_channel.sender.send(tl::unexpected(ErrorCode::UsernameTaken));
       },
       "Error in login/account creation flow: UsernameTaken", Operation::request_login_code,
       ErrorCode::UsernameTaken, ""},
      {[](VesperApp& a) {
         a.login_token_channel.sender.send(tl::unexpected(ErrorCode::InvalidLoginCode));
       },
       "Error in login flow: InvalidLoginCode", Operation::finish_login,
       ErrorCode::InvalidLoginCode, ""},
      {[](VesperApp& a) {
         a.user_data_channel.sender.send(tl::unexpected(ErrorCode::InvalidToken));
       },
       "Error fetching data: InvalidToken", Operation::fetch_account, ErrorCode::InvalidToken, ""},
      {[](VesperApp& a) { a.add_server_channel.sender.send(tl::unexpected(ErrorCode::RPCError)); },
       "Error in adding a server: RPCError", Operation::add_server, ErrorCode::RPCError,
       "localhost:5051"},
      {[](VesperApp& a) { a.leave_server_channel.sender.send(tl::unexpected(ErrorCode::Error)); },
       "Error leaving server: Error", Operation::leave_server, ErrorCode::Error, ""},
      {[](VesperApp& a) {
         a.remove_server_channel.sender.send(tl::unexpected(ErrorCode::RPCError));
       },
       "Error removing server: RPCError", Operation::remove_server, ErrorCode::RPCError, ""},
      {[](VesperApp& a) {
         // The channel delivers only the error code, so the room's name has to be in the app
         // before the step handles it.
         a.add_room_name = "general";
         a.add_room_channel.sender.send(tl::unexpected(ErrorCode::Error));
       },
       "Error adding room: Error", Operation::create_room, ErrorCode::Error, "general"},
      {[](VesperApp& a) {
         a.delete_room_channel.sender.send(tl::unexpected(ErrorCode::Unauthorized));
       },
       "Error deleting room: Unauthorized", Operation::delete_room, ErrorCode::Unauthorized, ""},
      {[](VesperApp& a) {
         a.rooms_data_channel.sender.send(tl::unexpected(ErrorCode::NotInServer));
       },
       "Error fetching room data: NotInServer", Operation::fetch_rooms, ErrorCode::NotInServer, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const auto before = recent->written();
    c.send(app);
    // One step is enough, since the result is already waiting in the channel.
    app.step();
    const auto lines = recent->copy().lines;
    // Exactly one new line, which also makes lines.back() below the line of this row.
    ASSERT_EQ(recent->written(), before + 1);
    const auto& line = lines.back();
    EXPECT_EQ(line.text, c.line);
    EXPECT_EQ(line.level, spdlog::level::err);
    const Failure* failure = failure_of(line);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->operation, c.operation);
    // Comparing whole causes checks the kind of cause as well as its value, so a CallError::Kind
    // with the same number would not pass.
    EXPECT_EQ(failure->cause, FailureCause(c.code));
    EXPECT_EQ(failure->subject, c.subject);
    EXPECT_FALSE(failure->quiet);
  }
}

// An account without servers lists one empty address, which is dialled and fails: the line is
// logged as ever, but as nothing the user did, and the address gets no state to show.
TEST_F(FailureLines, TheEmptyAddressOfAnAccountWithoutServersFailsQuietly) {
  app.current_user = CUser{.id = 1,
                           .auth_address = nowhere,
                           .username = "@ann:127.0.0.1",
                           .email = "ann@example.com",
                           .server_addresses = {""},
                           .token = "ann-token"};
  // The saved fields repeat the name, token and sign-in address of current_user above; change them
  // together.
  app.saved_username = "@ann:127.0.0.1";
  app.saved_token = "ann-token";
  app.saved_auth_address = nowhere;
  // Here the error comes from a real fetch in a job, so frames are run until it is logged.
  ASSERT_TRUE(frames_until([&] {
    return log.count(spdlog::level::err, "Error fetching server data: UnableToConnectToServer") > 0;
  }));
  const auto lines = recent->copy().lines;
  // Searched for by text, because other lines may have been logged around it.
  const auto found = std::find_if(lines.begin(), lines.end(), [](const log::RecentLine& line) {
    return line.text == "Error fetching server data: UnableToConnectToServer";
  });
  ASSERT_NE(found, lines.end());
  const Failure* failure = failure_of(*found);
  ASSERT_TRUE(failure);
  EXPECT_TRUE(failure->quiet);
  EXPECT_EQ(failure->subject, "");
  // A real address that cannot be reached would appear in both of these, as the user has to see
  // its state.
  EXPECT_TRUE(app.server_connections.empty());
  EXPECT_TRUE(unfetched_addresses(app).empty());
  EXPECT_FALSE(log.mentions("Could not fetch the server at"));
}

}  // namespace
}  // namespace vesper::app
