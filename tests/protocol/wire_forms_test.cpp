// Every request, answer, event and message content of both services against its wire text, typed
// out by hand from the services' member tables. The development server shares these headers and so
// agrees with any misspelling; only these literals tie the names, order and types to the real
// servers. Requests are written exactly and read back (as the servers and vesper-call read them);
// answers read as the value, refusals included, and are written back the same way.
//
// Sections: the rows' shape and checks; shared records; chat requests; chat answers; events and
// message content; authentication requests; authentication answers; error codes; completeness;
// what the chat client's operations put on the wire.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "auth/src/types/protocol.hpp"
#include "json/document.hpp"
#include "rpc/loopback.hpp"
#include "server/src/types/client.hpp"
#include "server/src/types/protocol.hpp"

namespace vesper {
namespace {

// One row: a value built from fixed members and the text the servers exchange for it.
template <class Value>
struct WireForm {
  // Each table fills these members in this order. A row names one alternative, such as
  // r::GetInfo{}, which converts into the variant, and its index() is what variants_without_a_row
  // later ticks off.
  Value value;
  std::string text;
  // At most one row per variant may leave this empty. GoogleTest refuses two parameters with the
  // same name in a suite, and it takes only letters, digits and underscores, so details are single
  // words such as "ByEmail".
  std::string detail = "";  // tells apart rows of the same variant in the test name
};

// GoogleTest finds this by argument-dependent lookup when it describes the parameter of a failed
// test. Without it the report would fall back to a dump of the row's bytes.
template <class Value>
std::ostream& operator<<(std::ostream& out, const WireForm<Value>& form) {
  return out << form.text;
}

// "LeaveServer", "LeaveServer_Refused": the variant the row shows, then what sets it apart.
struct RowName {
  // The call is a template so that one RowName{} serves all six tables, whatever variant their
  // rows hold.
  template <class Value>
  std::string operator()(const testing::TestParamInfo<WireForm<Value>>& info) const {
    std::string name(json::variant_name(info.param.value));
    if (!info.param.detail.empty()) name += "_" + info.param.detail;
    return name;
  }
};

// The comparison is on the whole string, so member order, spacing, and null as against a member
// left out all count. EXPECT lets the test go on to its other check after a mismatch.
template <class Value>
void expect_written_exactly(const WireForm<Value>& form) {
  EXPECT_EQ(json::encode(form.value), form.text);
}

// A failed ASSERT returns from this helper alone, which is why it must return void. The calling
// test still runs its other check.
template <class Value>
void expect_read_as_built(const WireForm<Value>& form) {
  const auto read = json::decode<Value>(form.text);
  // Reading *read is only valid once decoding has succeeded, so this has to stop the helper rather
  // than merely record the failure.
  ASSERT_TRUE(read) << read.error().describe();
  // Equality is tested inside EXPECT_TRUE because the protocol values need no stream operator that
  // way. The message shows the value as JSON instead, ready to hold against the row's text.
  EXPECT_TRUE(*read == form.value) << "read as " << json::encode(*read);
}

// The records the rows carry, each with its text, so that a row reads as its own member table.

const chat::User ann{12, "@ann:localhost", "Ann", false, true};
const std::string ann_text =
    R"({"id":12,"userid":"@ann:localhost","name":"Ann","owner":false,"admin":true})";
// The flags are the reverse of ann's. Between the two users, owner and admin each appear once as
// true and once as false, so a swapped pair or a constant would show.
const chat::User bob{13, "@bob:localhost", "Bob", true, false};
const std::string bob_text =
    R"({"id":13,"userid":"@bob:localhost","name":"Bob","owner":true,"admin":false})";

// Both flags are off here, while staff sets only the first and vault only the second, so the two
// admin_only members cannot be exchanged unnoticed.
const chat::Room general{1, "general", false, false};
const std::string general_text =
    R"({"id":1,"roomid":"general","admin_only_send":false,"admin_only_view":false})";
const chat::Room staff{2, "staff", true, false};
const std::string staff_text =
    R"({"id":2,"roomid":"staff","admin_only_send":true,"admin_only_view":false})";
// The negative id holds the room id to a signed type.
const chat::Room vault{-3, "vault", false, true};
const std::string vault_text =
    R"({"id":-3,"roomid":"vault","admin_only_send":false,"admin_only_view":true})";

// A message as the client composes it.
const chat::Message composed{0,
                             {1714586649, 250'000'000},
                             {12, "alice", "Alice", false, false},
                             general,
                             chat::content::Text{"hello"}};
// 1714586649 seconds is 2024-05-01T18:04:09Z, and 250'000'000 ns is a quarter of a second, written
// with three digits as .250. The user is spelled out because it is neither ann nor bob.
const std::string composed_text =
    R"({"id":0,"timestamp":"2024-05-01T18:04:09.250Z","user":{"id":12,"userid":"alice","name":"Alice","owner":false,"admin":false},"room":{"id":1,"roomid":"general","admin_only_send":false,"admin_only_view":false},"data":{"Text":"hello"}})";

// Messages as a server stores them: whole seconds, and a fraction that needs six digits.
const chat::Message greeting{41, {1714586649, 0}, ann, general, chat::content::Text{"hi"}};
// With zero nanoseconds the fraction and its point vanish, giving 09Z and not 09.000Z. The text is
// joined from ann_text and general_text, which must stay above it: objects in one source file are
// initialised from top to bottom.
const std::string greeting_text = R"({"id":41,"timestamp":"2024-05-01T18:04:09Z","user":)" +
                                  ann_text + R"(,"room":)" + general_text +
                                  R"(,"data":{"Text":"hi"}})";
const chat::Message reply{
    42, {1714586650, 1'500'000}, bob, staff, chat::content::Reply{41, "hello back"}};
// 1'500'000 ns is 0.0015 s. Three digits would cut it to .001, so the fraction grows to six digits
// and keeps its trailing zeros: .001500.
const std::string reply_text = R"({"id":42,"timestamp":"2024-05-01T18:04:10.001500Z","user":)" +
                               bob_text + R"(,"room":)" + staff_text +
                               R"(,"data":{"Reply":{"referencing_id":41,"text":"hello back"}}})";

// The two empty optionals must come out as null and not be left out. The servers are one string
// joined with "|", unlike the GetJoinedServers answer, which is a JSON array.
const auth::AuthUser account{7,
                             "@ann:localhost",
                             "ann@example.com",
                             "",
                             "localhost:5051|chat.example:6000",
                             std::nullopt,
                             std::nullopt};
const std::string account_text =
    R"({"id":7,"username":"@ann:localhost","email":"ann@example.com","avatar":"","servers":"localhost:5051|chat.example:6000","login_code":null,"bigtoken":null})";
// The counterpart of account with both optionals filled. 4294967295 is the largest unsigned 32-bit
// number, which a signed 32-bit login_code could not hold, and the negative id needs a signed
// type.
const auth::AuthUser pending_account{
    -7, "@bob:localhost", "bob@example.com", "png", "", 4294967295u, "big"};
const std::string pending_account_text =
    R"({"id":-7,"username":"@bob:localhost","email":"bob@example.com","avatar":"png","servers":"","login_code":4294967295,"bigtoken":"big"})";

// The table is a function because it is needed twice: to instantiate the tests, and in
// EveryVariantHasARow to look for gaps.
std::vector<WireForm<chat::VesperChatRequest>> chat_requests() {
  namespace r = chat::requests;
  // Values within a row differ wherever two members share a type, so that an exchange shows: the
  // one who acts is @boss and the one acted on is @ann. DemoteUser calls the first owner_userid
  // where its neighbours say admin_userid. Numbers sit at the edges of their ranges, such as index
  // 4294967295, depth 255 and id -1. A request without members is an empty object, as in
  // {"GetInfo":{}}.
  return {
      {r::Test{"ping"}, R"({"Test":{"name":"ping"}})"},
      {r::GetInfo{}, R"({"GetInfo":{}})"},
      {r::IsUserAdmin{"tok"}, R"({"IsUserAdmin":{"stoken":"tok"}})"},
      {r::IsUserOwner{"tok"}, R"({"IsUserOwner":{"stoken":"tok"}})"},
      {r::PollEventsSince{4294967295u}, R"({"PollEventsSince":{"index":4294967295}})"},
      {r::JoinServer{"tok", "@ann:localhost"},
       R"({"JoinServer":{"stoken":"tok","userid":"@ann:localhost"}})"},
      {r::LeaveServer{"tok", "@ann:localhost"},
       R"({"LeaveServer":{"stoken":"tok","userid":"@ann:localhost"}})"},
      {r::SendMessage{"tok", composed},
       R"({"SendMessage":{"stoken":"tok","message":)" + composed_text + "}}"},
      {r::StartTyping{"tok", "@ann:localhost", "general"},
       R"({"StartTyping":{"stoken":"tok","userid":"@ann:localhost","roomid":"general"}})"},
      {r::StopTyping{"tok", "@ann:localhost", "general"},
       R"({"StopTyping":{"stoken":"tok","userid":"@ann:localhost","roomid":"general"}})"},
      {r::KeepTyping{"tok", "@ann:localhost", "general"},
       R"({"KeepTyping":{"stoken":"tok","userid":"@ann:localhost","roomid":"general"}})"},
      {r::GetMessage{"tok", "@ann:localhost", 41},
       R"({"GetMessage":{"stoken":"tok","userid":"@ann:localhost","id":41}})"},
      {r::GetMessagesSince{"tok", "@ann:localhost", -1},
       R"({"GetMessagesSince":{"stoken":"tok","userid":"@ann:localhost","id":-1}})"},
      {r::GetAllDirectReplies{"tok", "@ann:localhost", 41},
       R"({"GetAllDirectReplies":{"stoken":"tok","userid":"@ann:localhost","head":41}})"},
      {r::GetReplyChain{"tok", "@ann:localhost", greeting, 255},
       R"({"GetReplyChain":{"stoken":"tok","userid":"@ann:localhost","head":)" + greeting_text +
           R"(,"depth":255}})"},
      {r::GetRooms{"tok", "@ann:localhost"},
       R"({"GetRooms":{"stoken":"tok","userid":"@ann:localhost"}})"},
      {r::GetRoom{"tok", "@ann:localhost", "staff"},
       R"({"GetRoom":{"stoken":"tok","userid":"@ann:localhost","roomid":"staff"}})"},
      {r::GetUser{"@bob:localhost"}, R"({"GetUser":{"userid":"@bob:localhost"}})"},
      {r::GetUsers{}, R"({"GetUsers":{}})"},
      {r::CreateRoom{"tok", "@ann:localhost", staff},
       R"({"CreateRoom":{"stoken":"tok","userid":"@ann:localhost","room":)" + staff_text + "}}"},
      {r::DeleteRoom{"tok", "@ann:localhost", "staff"},
       R"({"DeleteRoom":{"stoken":"tok","userid":"@ann:localhost","roomid":"staff"}})"},
      {r::PromoteUser{"tok", "@boss:localhost", "@ann:localhost"},
       R"({"PromoteUser":{"stoken":"tok","admin_userid":"@boss:localhost","userid":"@ann:localhost"}})"},
      {r::DemoteUser{"tok", "@boss:localhost", "@ann:localhost"},
       R"({"DemoteUser":{"stoken":"tok","owner_userid":"@boss:localhost","userid":"@ann:localhost"}})"},
      {r::KickUser{"tok", "@boss:localhost", "@ann:localhost"},
       R"({"KickUser":{"stoken":"tok","admin_userid":"@boss:localhost","userid":"@ann:localhost"}})"},
      {r::BanUser{"tok", "@boss:localhost", "@ann:localhost"},
       R"({"BanUser":{"stoken":"tok","admin_userid":"@boss:localhost","userid":"@ann:localhost"}})"},
      {r::PardonUser{"tok", "@boss:localhost", "@ann:localhost"},
       R"({"PardonUser":{"stoken":"tok","admin_userid":"@boss:localhost","userid":"@ann:localhost"}})"},
  };
}

// The fixture is empty and only fixes the parameter type. Each variant needs a class of its own,
// since TestWithParam takes one type. The class name also becomes part of the test name, as in
// Table/ChatRequestForms.AreWrittenExactlyAndReadBack/LeaveServer.
class ChatRequestForms : public testing::TestWithParam<WireForm<chat::VesperChatRequest>> {};

// The two checks work from the row separately: reading starts from the typed text and not from
// what was just written, so matching mistakes in writer and reader cannot cancel out.
TEST_P(ChatRequestForms, AreWrittenExactlyAndReadBack) {
  expect_written_exactly(GetParam());
  expect_read_as_built(GetParam());
}

// RowName{} replaces GoogleTest's default numbering, so a failing row is known by its variant and
// inserting a row does not rename the ones after it.
INSTANTIATE_TEST_SUITE_P(Table, ChatRequestForms, testing::ValuesIn(chat_requests()), RowName{});

std::vector<WireForm<chat::VesperChatResponse>> chat_answers() {
  namespace a = chat::responses;
  // Wraps a code so that it converts to the error side of whichever answer it initialises. A row
  // with empty braces, such as a::LeaveServer{}, default-constructs the success side instead and
  // is written as {"Ok":null}.
  const auto refused = [](ErrorCode code) { return tl::unexpected(code); };
  using chat::ReplyChain;
  using Numbered = std::vector<std::pair<std::uint32_t, chat::Event>>;
  // Three shapes of answer occur. Most are an either, {"Ok":...} or {"Err":...}, and get a row for
  // each side. Test, GetInfo, the two status questions and PollEventsSince carry the bare value,
  // and the typing notices a bare code. A numbered event is a two-element array, so event 7 reads
  // [7,"None"]. In a reply chain, a message whose replies are nullopt ends in "replies":null and
  // not in an empty array.
  return {
      {a::Test{"pong"}, R"({"Test":"pong"})"},
      {a::GetInfo{{"lobby"}}, R"({"GetInfo":{"server_id":"lobby"}})"},
      {a::IsUserAdmin{true}, R"({"IsUserAdmin":true})"},
      {a::IsUserOwner{false}, R"({"IsUserOwner":false})"},
      {a::PollEventsSince{Numbered{{7, chat::events::None{}},
                                   {8, chat::events::DeleteRoom{"general"}},
                                   {4294967295u, chat::events::NewRoom{vault}}}},
       R"({"PollEventsSince":[[7,"None"],[8,{"DeleteRoom":"general"}],[4294967295,{"NewRoom":)" +
           vault_text + "}]]}"},
      {a::PollEventsSince{}, R"({"PollEventsSince":[]})", "Nothing"},
      {a::JoinServer{ann}, R"({"JoinServer":{"Ok":)" + ann_text + "}}"},
      {a::JoinServer{refused(ErrorCode::AlreadyJoinedServer)},
       R"({"JoinServer":{"Err":"AlreadyJoinedServer"}})", "Refused"},
      {a::LeaveServer{}, R"({"LeaveServer":{"Ok":null}})"},
      {a::LeaveServer{refused(ErrorCode::NotInServer)}, R"({"LeaveServer":{"Err":"NotInServer"}})",
       "Refused"},
      {a::SendMessage{greeting}, R"({"SendMessage":{"Ok":)" + greeting_text + "}}"},
      {a::SendMessage{refused(ErrorCode::Unauthorized)},
       R"({"SendMessage":{"Err":"Unauthorized"}})", "Refused"},
      // The typing notices answer with a bare code, not an either.
      {a::StartTyping{ErrorCode::Error}, R"({"StartTyping":"Error"})"},
      {a::StopTyping{ErrorCode::NotInServer}, R"({"StopTyping":"NotInServer"})"},
      {a::KeepTyping{ErrorCode::RoomNotFound}, R"({"KeepTyping":"RoomNotFound"})"},
      {a::GetMessage{reply}, R"({"GetMessage":{"Ok":)" + reply_text + "}}"},
      {a::GetMessage{refused(ErrorCode::MessageNotFound)},
       R"({"GetMessage":{"Err":"MessageNotFound"}})", "Refused"},
      {a::GetMessagesSince{std::vector{greeting, reply}},
       R"({"GetMessagesSince":{"Ok":[)" + greeting_text + "," + reply_text + "]}}"},
      {a::GetMessagesSince{std::vector<chat::Message>{}}, R"({"GetMessagesSince":{"Ok":[]}})",
       "Nothing"},
      {a::GetMessagesSince{refused(ErrorCode::NotInServer)},
       R"({"GetMessagesSince":{"Err":"NotInServer"}})", "Refused"},
      {a::GetAllDirectReplies{std::vector{reply}},
       R"({"GetAllDirectReplies":{"Ok":[)" + reply_text + "]}}"},
      {a::GetAllDirectReplies{refused(ErrorCode::MessageNotFound)},
       R"({"GetAllDirectReplies":{"Err":"MessageNotFound"}})", "Refused"},
      {a::GetReplyChain{ReplyChain{greeting, std::vector{ReplyChain{reply, std::nullopt}}}},
       R"({"GetReplyChain":{"Ok":{"message":)" + greeting_text + R"(,"replies":[{"message":)" +
           reply_text + R"(,"replies":null}]}}})"},
      {a::GetReplyChain{refused(ErrorCode::DepthTooLarge)},
       R"({"GetReplyChain":{"Err":"DepthTooLarge"}})", "Refused"},
      {a::GetRooms{std::vector{general, staff, vault}},
       R"({"GetRooms":{"Ok":[)" + general_text + "," + staff_text + "," + vault_text + "]}}"},
      {a::GetRooms{refused(ErrorCode::NotInServer)}, R"({"GetRooms":{"Err":"NotInServer"}})",
       "Refused"},
      {a::GetRoom{vault}, R"({"GetRoom":{"Ok":)" + vault_text + "}}"},
      {a::GetRoom{refused(ErrorCode::RoomNotFound)}, R"({"GetRoom":{"Err":"RoomNotFound"}})",
       "Refused"},
      {a::GetUser{bob}, R"({"GetUser":{"Ok":)" + bob_text + "}}"},
      {a::GetUser{refused(ErrorCode::UserNotFound)}, R"({"GetUser":{"Err":"UserNotFound"}})",
       "Refused"},
      {a::GetUsers{std::vector{ann, bob}},
       R"({"GetUsers":{"Ok":[)" + ann_text + "," + bob_text + "]}}"},
      {a::GetUsers{refused(ErrorCode::MalformedDBResponse)},
       R"({"GetUsers":{"Err":"MalformedDBResponse"}})", "Refused"},
      {a::CreateRoom{staff}, R"({"CreateRoom":{"Ok":)" + staff_text + "}}"},
      {a::CreateRoom{refused(ErrorCode::Unauthorized)}, R"({"CreateRoom":{"Err":"Unauthorized"}})",
       "Refused"},
      {a::DeleteRoom{}, R"({"DeleteRoom":{"Ok":null}})"},
      {a::DeleteRoom{refused(ErrorCode::RoomNotFound)}, R"({"DeleteRoom":{"Err":"RoomNotFound"}})",
       "Refused"},
      {a::PromoteUser{}, R"({"PromoteUser":{"Ok":null}})"},
      {a::PromoteUser{refused(ErrorCode::Unauthorized)},
       R"({"PromoteUser":{"Err":"Unauthorized"}})", "Refused"},
      {a::DemoteUser{}, R"({"DemoteUser":{"Ok":null}})"},
      {a::DemoteUser{refused(ErrorCode::UserNotFound)}, R"({"DemoteUser":{"Err":"UserNotFound"}})",
       "Refused"},
      {a::KickUser{}, R"({"KickUser":{"Ok":null}})"},
      {a::KickUser{refused(ErrorCode::NotInServer)}, R"({"KickUser":{"Err":"NotInServer"}})",
       "Refused"},
      {a::BanUser{}, R"({"BanUser":{"Ok":null}})"},
      {a::BanUser{refused(ErrorCode::Error)}, R"({"BanUser":{"Err":"Error"}})", "Refused"},
      {a::PardonUser{}, R"({"PardonUser":{"Ok":null}})"},
      {a::PardonUser{refused(ErrorCode::UserNotFound)}, R"({"PardonUser":{"Err":"UserNotFound"}})",
       "Refused"},
  };
}

// Separate from the request fixture because the parameter type differs, although both variants use
// the same names, such as JoinServer.
class ChatAnswerForms : public testing::TestWithParam<WireForm<chat::VesperChatResponse>> {};

// A failure in one direction leaves the other still tested, so the report tells whether the
// reader, the writer or both disagree with the text.
TEST_P(ChatAnswerForms, ReadAsTheValueAndAreWrittenBack) {
  expect_read_as_built(GetParam());
  expect_written_exactly(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, ChatAnswerForms, testing::ValuesIn(chat_answers()), RowName{});

// Events have a table of their own because the completeness check looks at the outermost variant
// alone. The PollEventsSince rows would pass it without a NewMessage, which appears only here.
std::vector<WireForm<chat::Event>> stream_events() {
  namespace e = chat::events;
  // None has no content and is a bare string, not an object. NewRoom carries the whole room, while
  // DeleteRoom carries just the roomid as a plain string, without the member name that the request
  // of the same name has.
  return {
      {e::None{}, R"("None")"},
      {e::NewMessage{greeting}, R"({"NewMessage":)" + greeting_text + "}"},
      {e::NewRoom{staff}, R"({"NewRoom":)" + staff_text + "}"},
      {e::DeleteRoom{"general"}, R"({"DeleteRoom":"general"})"},
  };
}

// Fixes the parameter type to a single event, without the number that goes with it in a
// PollEventsSince answer.
class EventForms : public testing::TestWithParam<WireForm<chat::Event>> {};

TEST_P(EventForms, ReadAsTheValueAndAreWrittenBack) {
  expect_read_as_built(GetParam());
  expect_written_exactly(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, EventForms, testing::ValuesIn(stream_events()), RowName{});

// The messages used in the other tables hold only Text and Reply, so the remaining kinds of
// content are checked here alone.
std::vector<WireForm<chat::MessageData>> message_contents() {
  namespace c = chat::content;
  return {
      {c::Text{"hello"}, R"({"Text":"hello"})"},
      {c::Attachment{}, R"({"Attachment":{}})"},
      {c::Reply{41, "yes"}, R"({"Reply":{"referencing_id":41,"text":"yes"}})"},
      {c::Edit{-41, "hi again"}, R"({"Edit":{"referencing_id":-41,"text":"hi again"}})"},
      {c::Reaction{41, "🌙"}, R"({"Reaction":{"referencing_id":41,"emoji":"🌙"}})"},
      {c::Redaction{9223372036854775807},
       R"({"Redaction":{"referencing_id":9223372036854775807}})"},
  };
}

// Fixes the parameter type to the content alone, which inside a message is the value of "data".
class MessageContentForms : public testing::TestWithParam<WireForm<chat::MessageData>> {};

TEST_P(MessageContentForms, ReadAsTheValueAndAreWrittenBack) {
  expect_read_as_built(GetParam());
  expect_written_exactly(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, MessageContentForms, testing::ValuesIn(message_contents()),
                         RowName{});

// Like the chat requests, these rows serve both the instantiation and the completeness check.
std::vector<WireForm<auth::VesperAuthRequest>> auth_requests() {
  namespace r = auth::requests;
  // The member names are not those of the chat service: here it is username and token where chat
  // has userid and stoken. An absent optional is written as null, and the two CreateLoginFlow rows
  // show each member absent once. Port 65535 is the top of the unsigned 16-bit range and would not
  // fit a signed one.
  return {
      {r::Test{"ping"}, R"({"Test":{"name":"ping"}})"},
      {r::ServerTokenValidation{"st", "@ann:localhost", "lobby", "localhost", 5051},
       R"({"ServerTokenValidation":{"server_token":"st","username":"@ann:localhost","server_id":"lobby","domain":"localhost","call_port":5051}})"},
      {r::CreateAccountFlow{"@ann:localhost", "ann@example.com"},
       R"({"CreateAccountFlow":{"username":"@ann:localhost","email":"ann@example.com"}})"},
      // The client always names the user and leaves the e-mail out.
      {r::CreateLoginFlow{"@ann:localhost", std::nullopt},
       R"({"CreateLoginFlow":{"username":"@ann:localhost","email":null}})"},
      {r::CreateLoginFlow{std::nullopt, "ann@example.com"},
       R"({"CreateLoginFlow":{"username":null,"email":"ann@example.com"}})", "ByEmail"},
      {r::FinishLoginFlow{"@ann:localhost", 4294967295u},
       R"({"FinishLoginFlow":{"username":"@ann:localhost","login_code":4294967295}})"},
      {r::ChangeEmailFlow{"@ann:localhost", "ann@example.org", "tok"},
       R"({"ChangeEmailFlow":{"username":"@ann:localhost","new_email":"ann@example.org","token":"tok"}})"},
      {r::FinishChangeEmailFlow{"@ann:localhost", "ann@example.org", "tok", 123456},
       R"({"FinishChangeEmailFlow":{"username":"@ann:localhost","new_email":"ann@example.org","token":"tok","login_code":123456}})"},
      {r::ChangeAvatar{"@ann:localhost", "tok", "png"},
       R"({"ChangeAvatar":{"username":"@ann:localhost","token":"tok","new_avatar":"png"}})"},
      {r::GetAllData{"@ann:localhost", "tok"},
       R"({"GetAllData":{"username":"@ann:localhost","token":"tok"}})"},
      {r::SignOut{"@ann:localhost", "tok"},
       R"({"SignOut":{"username":"@ann:localhost","token":"tok"}})"},
      {r::DeleteAccount{"@ann:localhost", "tok"},
       R"({"DeleteAccount":{"username":"@ann:localhost","token":"tok"}})"},
      {r::AddServer{"@ann:localhost", "tok", "chat.example", 65535},
       R"({"AddServer":{"username":"@ann:localhost","token":"tok","domain":"chat.example","port":65535}})"},
      {r::RemoveServer{"@ann:localhost", "tok", "localhost", 5051},
       R"({"RemoveServer":{"username":"@ann:localhost","token":"tok","domain":"localhost","port":5051}})"},
      {r::GetJoinedServers{"@ann:localhost", "tok"},
       R"({"GetJoinedServers":{"username":"@ann:localhost","token":"tok"}})"},
      {r::GetAvatarForUser{"@bob:localhost"},
       R"({"GetAvatarForUser":{"username":"@bob:localhost"}})"},
  };
}

// Requests of the two services are different variants even where names agree, as with Test, so
// each has its own fixture and its own table.
class AuthRequestForms : public testing::TestWithParam<WireForm<auth::VesperAuthRequest>> {};

TEST_P(AuthRequestForms, AreWrittenExactlyAndReadBack) {
  expect_written_exactly(GetParam());
  expect_read_as_built(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, AuthRequestForms, testing::ValuesIn(auth_requests()), RowName{});

// Both sides of every either have a row, so a change to the success type and a change to the
// refusal show up as separately named tests.
std::vector<WireForm<auth::VesperAuthResponse>> auth_answers() {
  namespace a = auth::responses;
  // The same wrapping as in chat_answers. It matters most for FinishLoginFlow, whose success is a
  // string: "secret" goes to the Ok side, and only a wrapped code reaches Err.
  const auto refused = [](ErrorCode code) { return tl::unexpected(code); };
  // ServerTokenValidation answers with a bare bool, so a false is an ordinary answer and its row
  // is named "Rejected", not "Refused". GetAllData has two successful rows, one with its optionals
  // null and one with them filled.
  return {
      {a::Test{"pong"}, R"({"Test":"pong"})"},
      {a::ServerTokenValidation{true}, R"({"ServerTokenValidation":true})"},
      {a::ServerTokenValidation{false}, R"({"ServerTokenValidation":false})", "Rejected"},
      {a::CreateAccountFlow{}, R"({"CreateAccountFlow":{"Ok":null}})"},
      {a::CreateAccountFlow{refused(ErrorCode::EmailTaken)},
       R"({"CreateAccountFlow":{"Err":"EmailTaken"}})", "Refused"},
      {a::CreateLoginFlow{}, R"({"CreateLoginFlow":{"Ok":null}})"},
      {a::CreateLoginFlow{refused(ErrorCode::UserNotFound)},
       R"({"CreateLoginFlow":{"Err":"UserNotFound"}})", "Refused"},
      {a::FinishLoginFlow{"secret"}, R"({"FinishLoginFlow":{"Ok":"secret"}})"},
      {a::FinishLoginFlow{refused(ErrorCode::InvalidLoginCode)},
       R"({"FinishLoginFlow":{"Err":"InvalidLoginCode"}})", "Refused"},
      {a::ChangeEmailFlow{}, R"({"ChangeEmailFlow":{"Ok":null}})"},
      {a::ChangeEmailFlow{refused(ErrorCode::UnableToConnectToMail)},
       R"({"ChangeEmailFlow":{"Err":"UnableToConnectToMail"}})", "Refused"},
      {a::FinishChangeEmailFlow{}, R"({"FinishChangeEmailFlow":{"Ok":null}})"},
      {a::FinishChangeEmailFlow{refused(ErrorCode::InvalidEmail)},
       R"({"FinishChangeEmailFlow":{"Err":"InvalidEmail"}})", "Refused"},
      {a::ChangeAvatar{}, R"({"ChangeAvatar":{"Ok":null}})"},
      {a::ChangeAvatar{refused(ErrorCode::InvalidImage)},
       R"({"ChangeAvatar":{"Err":"InvalidImage"}})", "Refused"},
      {a::GetAllData{account}, R"({"GetAllData":{"Ok":)" + account_text + "}}"},
      {a::GetAllData{pending_account}, R"({"GetAllData":{"Ok":)" + pending_account_text + "}}",
       "PendingCodeAndToken"},
      {a::GetAllData{refused(ErrorCode::InvalidToken)}, R"({"GetAllData":{"Err":"InvalidToken"}})",
       "Refused"},
      {a::SignOut{}, R"({"SignOut":{"Ok":null}})"},
      {a::SignOut{refused(ErrorCode::InvalidToken)}, R"({"SignOut":{"Err":"InvalidToken"}})",
       "Refused"},
      {a::DeleteAccount{}, R"({"DeleteAccount":{"Ok":null}})"},
      {a::DeleteAccount{refused(ErrorCode::Unauthorized)},
       R"({"DeleteAccount":{"Err":"Unauthorized"}})", "Refused"},
      {a::AddServer{}, R"({"AddServer":{"Ok":null}})"},
      {a::AddServer{refused(ErrorCode::AlreadyJoinedServer)},
       R"({"AddServer":{"Err":"AlreadyJoinedServer"}})", "Refused"},
      {a::RemoveServer{}, R"({"RemoveServer":{"Ok":null}})"},
      {a::RemoveServer{refused(ErrorCode::InvalidUsername)},
       R"({"RemoveServer":{"Err":"InvalidUsername"}})", "Refused"},
      {a::GetJoinedServers{std::vector<std::string>{"localhost:5051", "chat.example:6000"}},
       R"({"GetJoinedServers":{"Ok":["localhost:5051","chat.example:6000"]}})"},
      {a::GetJoinedServers{refused(ErrorCode::MalformedDBResponse)},
       R"({"GetJoinedServers":{"Err":"MalformedDBResponse"}})", "Refused"},
      {a::GetAvatarForUser{"png"}, R"({"GetAvatarForUser":{"Ok":"png"}})"},
      {a::GetAvatarForUser{refused(ErrorCode::UnableToSendMail)},
       R"({"GetAvatarForUser":{"Err":"UnableToSendMail"}})", "Refused"},
  };
}

// The parameter type is the authentication service's answer variant, and its rows may repeat names
// from the chat tables because test names are unique per suite.
class AuthAnswerForms : public testing::TestWithParam<WireForm<auth::VesperAuthResponse>> {};

TEST_P(AuthAnswerForms, ReadAsTheValueAndAreWrittenBack) {
  expect_read_as_built(GetParam());
  expect_written_exactly(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Table, AuthAnswerForms, testing::ValuesIn(auth_answers()), RowName{});

// Every code by its name, in declaration order, as a refusal carries it.
TEST(ErrorCodeForms, EveryCodeReadsFromItsName) {
  // The position of a name is its code's number: "NotInServer" stands at 12 and is compared with
  // static_cast<ErrorCode>(12). A new code must be entered here at the place it has in the
  // enumeration, since the loop only visits the names listed.
  const char* const names[] = {"Error",
                               "Unauthorized",
                               "EmailTaken",
                               "UsernameTaken",
                               "InvalidLoginCode",
                               "InvalidImage",
                               "InvalidUsername",
                               "InvalidEmail",
                               "InvalidToken",
                               "UnableToConnectToMail",
                               "UnableToSendMail",
                               "AlreadyJoinedServer",
                               "NotInServer",
                               "MessageNotFound",
                               "RoomNotFound",
                               "UserNotFound",
                               "DepthTooLarge",
                               "MalformedDBResponse",
                               "RPCError",
                               "UnableToConnectToServer"};
  for (std::size_t number = 0; number < std::size(names); ++number) {
    // The cast relies on the codes being numbered from zero without gaps, in the order of the
    // list.
    const auto code = static_cast<ErrorCode>(number);
    // LeaveServer serves as the carrier because its success holds no data, which leaves the code
    // as the only thing that varies. For number 12 the text is
    // {"LeaveServer":{"Err":"NotInServer"}}.
    const std::string text = std::string(R"({"LeaveServer":{"Err":")") + names[number] + "\"}}";
    const auto read = json::decode<chat::VesperChatResponse>(text);
    ASSERT_TRUE(read) << text << ": " << read.error().describe();
    // std::get throws if the text was read as another variant. The reference points into read,
    // which lives until the end of this pass.
    const auto& refusal = std::get<chat::responses::LeaveServer>(*read).value;
    // Asking an expected that holds a value for its error is undefined, so the test must stop here
    // before error() is called.
    ASSERT_FALSE(refusal) << text;
    EXPECT_EQ(refusal.error(), code) << text;
    // Writing is checked on the bare code, which is a quoted string, the same form the typing
    // notices use.
    EXPECT_EQ(json::encode(code), std::string("\"") + names[number] + "\"");
  }
}

// A variant added to a service without a row here would go unchecked.
template <class Value>
std::vector<std::string_view> variants_without_a_row(const std::vector<WireForm<Value>>& rows) {
  // One flag per alternative of the variant, all false at first. Several rows for one variant,
  // such as a success and a refusal, just set the same flag again.
  std::vector<bool> covered(std::variant_size_v<Value>);
  for (const auto& row : rows)
    covered[row.value.index()] = true;
  std::vector<std::string_view> missing;
  for (std::size_t index = 0; index < covered.size(); ++index) {
    // The lookup needs the codec's names to be in the order of the variant's alternatives. With
    // three alternatives and rows for 0 and 2, names[1] is the one returned.
    if (!covered[index]) missing.push_back(json::Codec<Value>::names[index]);
  }
  return missing;
}

// The matcher prints the list it was given, so a failure names the uncovered variants. EXPECT lets
// all six tables report in one run.
TEST(WireForms, EveryVariantHasARow) {
  using testing::IsEmpty;
  EXPECT_THAT(variants_without_a_row(chat_requests()), IsEmpty());
  EXPECT_THAT(variants_without_a_row(chat_answers()), IsEmpty());
  EXPECT_THAT(variants_without_a_row(stream_events()), IsEmpty());
  EXPECT_THAT(variants_without_a_row(message_contents()), IsEmpty());
  EXPECT_THAT(variants_without_a_row(auth_requests()), IsEmpty());
  EXPECT_THAT(variants_without_a_row(auth_answers()), IsEmpty());
}

// The typed operations behind the preferences for people, moderation and the room list: the exact
// request each one writes (who acts, who is acted on, in which member) and the answer it reads.
// The server's end reads the raw frames, so these bytes are the client's own, not a re-encoding.
TEST(WireForms, OperationsBehindPreferencesWriteTheirRequestsExactly) {
  using Client = chat::VesperChatClient;
  using testing_support::Listener;
  using testing_support::Peer;
  // Each case is used from both ends of the connection: the listening side takes the answer to
  // send, the client side runs the call, and the checks at the end compare request and outcome by
  // position.
  struct Case {
    std::function<asio::awaitable<std::string>(const Client&)> call;  // the outcome in words
    std::string request;                                              // the envelope's "message"
    std::string answer;                                               // its answer's value
    std::string outcome;
  };
  // Turns a result into words by peeling two layers. The outer one says whether the call itself
  // went through, the inner one whether the server agreed. An answer of
  // {"DemoteUser":{"Err":"Unauthorized"}} passes the first and stops at the second, giving
  // "refused: Unauthorized".
  const auto done = [](const auto& operation) -> std::string {
    if (!operation) return "failed: " + rpc::to_string(operation.error());
    // Plain results, such as the bool of is_user_admin, have no has_value(). The branch is then
    // dropped at compile time, which lets one lambda take every kind of result.
    if constexpr (requires { operation->has_value(); }) {
      if (!*operation) return "refused: " + std::string(to_string(operation->error()));
    }
    return "ok";
  };
  // The lambdas are coroutines, and their captures live in the closure, not in the coroutine
  // frame. Keeping them in this vector for the whole exchange is what keeps the reference to done
  // valid after a suspension.
  const std::vector<Case> cases = {
      {[&](const Client& c) -> asio::awaitable<std::string> {
         const auto events = co_await c.poll_events_since(rpc::current_context(), 4294967295u);
         // There is no inner layer here, because this answer cannot be a refusal. done is reached
         // only when the call failed.
         co_return events ? std::to_string(events->size()) + " events" : done(events);
       },
       R"({"PollEventsSince":{"index":4294967295}})",
       R"({"PollEventsSince":[[7,"None"],[8,{"DeleteRoom":"general"}]]})", "2 events"},
      {[&](const Client& c) -> asio::awaitable<std::string> {
         const auto users = co_await c.get_users(rpc::current_context());
         // Both layers have to hold before the list may be touched, and front() needs a list that
         // is not empty, which the scripted answer provides with ann.
         co_return users&&* users ? (*users)->front().userid : done(users);
       },
       R"({"GetUsers":{}})", R"({"GetUsers":{"Ok":[)" + ann_text + "]}}", "@ann:localhost"},
      {[&](const Client& c) -> asio::awaitable<std::string> {
         // The one who acts comes before the one acted on. Both are strings, so the compiler would
         // accept them exchanged, and only the expected request text tells them apart.
         co_return done(co_await c.promote_user(rpc::current_context(), "tok", "@boss:localhost",
                                                "@ann:localhost"));
       },
       R"({"PromoteUser":{"stoken":"tok","admin_userid":"@boss:localhost","userid":"@ann:localhost"}})",
       R"({"PromoteUser":{"Ok":null}})", "ok"},
      {[&](const Client& c) -> asio::awaitable<std::string> {
         // Same argument order as promote_user, but the first person must land in owner_userid.
         // The refusal shows that a call can succeed as a call and still be turned down.
         co_return done(co_await c.demote_user(rpc::current_context(), "tok", "@boss:localhost",
                                               "@ann:localhost"));
       },
       R"({"DemoteUser":{"stoken":"tok","owner_userid":"@boss:localhost","userid":"@ann:localhost"}})",
       R"({"DemoteUser":{"Err":"Unauthorized"}})", "refused: Unauthorized"},
      {[&](const Client& c) -> asio::awaitable<std::string> {
         co_return done(co_await c.kick_user(rpc::current_context(), "tok", "@boss:localhost",
                                             "@ann:localhost"));
       },
       R"({"KickUser":{"stoken":"tok","admin_userid":"@boss:localhost","userid":"@ann:localhost"}})",
       R"({"KickUser":{"Ok":null}})", "ok"},
      {[&](const Client& c) -> asio::awaitable<std::string> {
         // A second refusal with a different code, so the outcome must come from the answer read
         // and cannot be a fixed word.
         co_return done(co_await c.ban_user(rpc::current_context(), "tok", "@boss:localhost",
                                            "@ann:localhost"));
       },
       R"({"BanUser":{"stoken":"tok","admin_userid":"@boss:localhost","userid":"@ann:localhost"}})",
       R"({"BanUser":{"Err":"NotInServer"}})", "refused: NotInServer"},
      {[&](const Client& c) -> asio::awaitable<std::string> {
         co_return done(co_await c.pardon_user(rpc::current_context(), "tok", "@boss:localhost",
                                               "@ann:localhost"));
       },
       R"({"PardonUser":{"stoken":"tok","admin_userid":"@boss:localhost","userid":"@ann:localhost"}})",
       R"({"PardonUser":{"Ok":null}})", "ok"},
      // The status questions the Members window asks carry the token alone.
      {[&](const Client& c) -> asio::awaitable<std::string> {
         // The result converts to true whenever the call succeeded, even if the answer is false.
         // The status itself is *admin, so both have to be looked at.
         const auto admin = co_await c.is_user_admin(rpc::current_context(), "tok");
         co_return admin ? (*admin ? "admin" : "member") : done(admin);
       },
       R"({"IsUserAdmin":{"stoken":"tok"}})", R"({"IsUserAdmin":true})", "admin"},
      {[&](const Client& c) -> asio::awaitable<std::string> {
         // The scripted answer is false here, which proves that a negative answer is reported as
         // "not owner" and not as a failed call.
         const auto owner = co_await c.is_user_owner(rpc::current_context(), "tok");
         co_return owner ? (*owner ? "owner" : "not owner") : done(owner);
       },
       R"({"IsUserOwner":{"stoken":"tok"}})", R"({"IsUserOwner":false})", "not owner"},
  };

  // Both ends of the connection are coroutines on this one context. They take turns at each
  // co_await, and the vectors below are filled without any locking.
  asio::io_context io;
  Listener listener(io);
  std::vector<std::string> written;
  std::vector<std::string> outcomes;
  // Set only after the last call has returned. If connecting fails, it stays false and the wait at
  // the end cannot be satisfied.
  bool finished = false;
  // The server's end. It accepts a single connection and, for each case in order, takes a request,
  // notes its text and sends the scripted answer, so both loops must walk the cases in the same
  // order.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        Peer peer(co_await listener.accept());
        for (const auto& c : cases) {
          const auto payload = co_await peer.next_payload();
          // No payload means there is nothing more to answer. Stopping here leaves written shorter
          // than the list of cases.
          if (!payload) co_return;
          // {"Request":{"context":{...},"id":N,"message":REQUEST}}
          const std::string id_key = R"(,"id":)";
          const std::string message_key = R"(,"message":)";
          const auto id_at = payload->find(id_key);
          // The search starts at the id, so that the text between the two keys is the number
          // alone. If the id was not found, id_at is npos, this search finds nothing either, and
          // the check below catches both.
          const auto message_at = payload->find(message_key, id_at);
          if (id_at == std::string::npos || message_at == std::string::npos ||
              !payload->ends_with("}}")) {
            written.push_back("unexpected payload: " + *payload);
            co_return;
          }
          // The id is cut out as text and sent back unchanged, so its size does not matter. The id
          // key is 6 characters long: with id_at 50 and message_at 57, the length is 57 - 50 - 6 =
          // 1, a single digit.
          const auto id =
              payload->substr(id_at + id_key.size(), message_at - id_at - id_key.size());
          const auto start = message_at + message_key.size();
          // The last two characters close "Request" and the outer object, as the ends_with check
          // has established. From {"GetUsers":{}}}} this leaves {"GetUsers":{}}, the form the
          // cases are written in.
          written.push_back(payload->substr(start, payload->size() - start - 2));
          // This "Ok" belongs to the envelope and says that the call was carried out. A refusal
          // sits inside it, as in {"Ok":{"BanUser":{"Err":"NotInServer"}}}, and that is how it
          // reaches the inner layer of the result. The client waits for this answer before it
          // sends the next request.
          co_await peer.send_payload(R"({"request_id":)" + id + R"(,"message":{"Ok":)" + c.answer +
                                     "}}");
        }
      },
      asio::detached);
  // The client's end. It may start before or after the other coroutine, since the listener already
  // exists and can give its address.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto client = co_await Client::connect(listener.address());
        if (!client) co_return;
        // Each call is awaited before the next begins, so requests arrive in the order of the
        // cases and outcomes[i] belongs to cases[i].
        for (const auto& c : cases)
          outcomes.push_back(co_await c.call(*client));
        finished = true;
      },
      asio::detached);
  // Drives both coroutines. Once finished is true, outcomes holds an entry for every case, so the
  // loop below may index it without a size check of its own.
  ASSERT_TRUE(testing_support::run_until(io, [&] { return finished; }));
  // Must stop the test on a mismatch, because the loop indexes written by the number of cases.
  ASSERT_EQ(written.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(written[i], cases[i].request);
    // The request is printed along with a wrong outcome, since words such as "ok" do not tell
    // which operation they came from.
    EXPECT_EQ(outcomes[i], cases[i].outcome) << cases[i].request;
  }
}

}  // namespace
}  // namespace vesper
