#include "src/app/debug_form.hpp"

#include <gtest/gtest.h>

#include "app/mixed_history.hpp"
#include "app/records.hpp"
#include "shared/error_code.hpp"

namespace vesper::app {
namespace {

using namespace std::string_literals;
using namespace testing_support;

TEST(DebugForm, QuotesTextsWithEscapes) {
  struct Case {
    std::string text;
    std::string form;
  };
  const Case cases[] = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"it's", R"("it's")"},  // apostrophes stay
      {"\t\r\n"s + '\0', R"("\t\r\n\0")"},
      {"\x01\x1b\x7f", R"("\u{1}\u{1b}\u{7f}")"},
      {"\u0085", R"("\u{85}")"},                    // a C1 control
      {"a\u200bb\u00ad", R"("a\u{200b}b\u{ad}")"},  // format characters
      {"\u2028\u2029", R"("\u{2028}\u{2029}")"},    // line and paragraph separators
      {"\ue000", R"("\u{e000}")"},                  // private use
      {"\u0378", R"("\u{378}")"},                   // unassigned
      {"e\u0301", R"("e\u{301}")"},                 // combining marks, each kind
      {"\u0903\u20dd", R"("\u{903}\u{20dd}")"},
      {"caf\u00e9 / \u2603 \U0001F319", "\"caf\u00e9 / \u2603 \U0001F319\""},
      {"a\u00a0b", "\"a\u00a0b\""},  // a no-break space prints
      {"bad\xff", "\"bad\uFFFD\""},  // not UTF-8
  };
  for (const auto& [text, form] : cases)
    EXPECT_EQ(debug_form(text), form) << form;
}

TEST(DebugForm, ScalarsOptionalsListsAndPairs) {
  EXPECT_EQ(debug_form(std::int64_t{-7}), "-7");
  EXPECT_EQ(debug_form(std::uint16_t{5051}), "5051");
  EXPECT_EQ(debug_form(true), "true");
  EXPECT_EQ(debug_form(std::optional<std::string>{}), "None");
  EXPECT_EQ(debug_form(std::optional<std::string>{"x"}), R"(Some("x"))");
  EXPECT_EQ(debug_form(std::optional<std::optional<int>>{std::optional<int>{}}), "Some(None)");
  EXPECT_EQ(debug_form(std::vector<std::string>{}), "[]");
  EXPECT_EQ(debug_form(std::vector<std::string>{"a", ""}), R"(["a", ""])");
  EXPECT_EQ(debug_form(std::vector<std::vector<int>>{{1, 2}, {}}), "[[1, 2], []]");
  EXPECT_EQ(debug_form(std::pair{std::string("id"), std::int64_t{3}}), R"(("id", 3))");
  EXPECT_EQ(debug_form(std::optional<std::vector<std::pair<int, bool>>>{{{1, false}}}),
            "Some([(1, false)])");
  EXPECT_EQ(debug_form(ErrorCode::UnableToConnectToServer), "UnableToConnectToServer");
}

TEST(DebugForm, WireRecordsAndVariants) {
  EXPECT_EQ(debug_form(chat::ServerInfo{"lobby"}), R"(ServerInfo { server_id: "lobby" })");
  EXPECT_EQ(debug_form(chat::Room{1, "general", true, false}),
            R"(Room { id: 1, roomid: "general", admin_only_send: true, admin_only_view: false })");
  EXPECT_EQ(debug_form(chat::User{12, "@ann:localhost", "Ann", false, true}),
            R"(User { id: 12, userid: "@ann:localhost", name: "Ann", owner: false, admin: true })");
  EXPECT_EQ(
      debug_form(text_message(5, "hi\n")),
      R"(Message { id: 5, timestamp: 2024-05-01T18:04:09.250Z, )"
      R"(user: User { id: 12, userid: "@ann:localhost", name: "Ann", owner: false, admin: false }, )"
      R"(room: Room { id: 1, roomid: "general", admin_only_send: false, admin_only_view: false }, )"
      R"(data: Text("hi\n") })");

  using chat::MessageData;
  namespace content = chat::content;
  struct Case {
    MessageData data;
    const char* form;
  };
  const Case data_cases[] = {
      {content::Text{"x"}, R"(Text("x"))"},
      {content::Attachment{}, "Attachment(Attachment {  })"},
      {content::Reply{3, "re"}, R"(Reply(Reply { referencing_id: 3, text: "re" }))"},
      {content::Edit{3, "ed"}, R"(Edit(Edit { referencing_id: 3, text: "ed" }))"},
      {content::Reaction{3, "+"}, R"(Reaction(Reaction { referencing_id: 3, emoji: "+" }))"},
      {content::Redaction{3}, "Redaction(Redaction { referencing_id: 3 })"},
  };
  for (const auto& [data, form] : data_cases)
    EXPECT_EQ(debug_form(data), form);

  // Every record without members keeps its braces, as a record does; a unit variant is its name.
  EXPECT_EQ(debug_form(content::Attachment{}), "Attachment {  }");
  EXPECT_EQ(debug_form(chat::VesperChatRequest{chat::requests::GetInfo{}}),
            "GetInfo(GetInfo {  })");
  EXPECT_EQ(debug_form(chat::VesperChatRequest{chat::requests::GetUsers{}}),
            "GetUsers(GetUsers {  })");

  namespace events = chat::events;
  EXPECT_EQ(debug_form(chat::Event{events::None{}}), "None");
  EXPECT_EQ(debug_form(chat::Event{events::DeleteRoom{"general"}}), R"(DeleteRoom("general"))");
  EXPECT_EQ(
      debug_form(chat::Event{events::NewRoom{room(2, "dev")}}),
      R"(NewRoom(Room { id: 2, roomid: "dev", admin_only_send: false, admin_only_view: false }))");
  EXPECT_EQ(debug_form(std::pair{std::int64_t{7}, chat::Event{events::DeleteRoom{"x"}}}),
            R"((7, DeleteRoom("x")))");
}

TEST(DebugForm, CUserNeverShowsTheToken) {
  for (const std::string& token :
       std::vector<std::string>{"", "t", "0123456789abcdef", std::string(500, 'k')}) {
    const types::CUser user{.id = 4,
                            .auth_address = "localhost:5052",
                            .username = "ann",
                            .email = "ann@example.com",
                            .server_addresses = {"localhost:5051", ""},
                            .token = token};
    EXPECT_EQ(
        debug_form(user),
        R"(CUser { id: 4, auth_address: "localhost:5052", username: "ann", )"
        R"(email: "ann@example.com", server_addresses: ["localhost:5051", ""], token: <hidden> })");
  }
  const types::CUser secret{.token = "s3cr3t-Token"};
  EXPECT_EQ(debug_form(std::optional{secret}).find("s3cr3t"), std::string::npos);
}

TEST(DebugForm, CServerAndTheRoomsPair) {
  asio::io_context io;
  auto server = server_record(io, "lobby", "chat.example", 5051);
  server.rooms = {room(1, "general")};
  server.last_event_index = 9;
  server.messages = {};
  const std::string server_form =
      R"(CServer { chat_client: VesperChatClient(open), server_id: "lobby", domain: "chat.example", )"
      R"(port: 5051, is_admin: false, is_owner: false, )"
      R"(rooms: [Room { id: 1, roomid: "general", admin_only_send: false, admin_only_view: false }], )"
      R"(last_event_index: 9, messages: [] })";
  EXPECT_EQ(debug_form(server), server_form);
  EXPECT_EQ(debug_form(std::pair{server, std::vector<chat::Room>{}}), "(" + server_form + ", [])");

  // With messages, the list reads as any list does; the parts the Info window keeps add up to it.
  server.messages.push_back(text_message(1, "one"));
  server.messages.push_back(text_message(2, "two"));
  const std::string list = debug_form(server.messages);
  EXPECT_EQ(debug_form(server), server_form.substr(0, server_form.size() - 4) + list + " }");
  EXPECT_EQ(server_form_head(server) + debug_form(server.messages[0]) +
                std::string(server_form_separator) + debug_form(server.messages[1]) +
                std::string(server_form_tail),
            debug_form(server));
}

// The form of a server with a history of several users and rooms and every kind of content, as
// the client has always written it: however the messages are held, they read the same.
TEST(DebugForm, CServerWithAMixedHistory) {
  asio::io_context io;
  const auto server = mixed_server(io);
  EXPECT_EQ(debug_form(server), mixed_server_form);
  // A copy shares what its messages name, and reads the same.
  const auto copy = server;
  EXPECT_EQ(debug_form(copy), mixed_server_form);
}

}  // namespace
}  // namespace vesper::app
