/*
 * Builds one fixed server history as a shared fixture, along with the exact debug text that
 * history must produce. The messages come from one function, the empty server from a second, and a
 * third appends the messages to the server one at a time through the client's own append step. The
 * expected text at the end spells out the same rooms, index and messages in the same order, so a
 * change to any value above has to be made there too. Tests can take the bare server and feed it
 * the history themselves, or take the filled one.
 */
#pragma once
// A server holding a history of several users and rooms and every kind of content, and the debug
// form the client has always given it: however messages are held, they read the same.

#include <asio/io_context.hpp>
#include <string>
#include <vector>

#include "app/records.hpp"
#include "src/app/vesper_app.hpp"

namespace vesper::testing_support {

// A history that names several users and rooms, some of them alike but for one member (a new
// name, a flag), with every kind of content and texts that need escapes, in arrival order: the
// same user or room may come back as an equal record or as another one.
inline std::vector<chat::Message> mixed_history() {
  namespace content = chat::content;
  // The renamed user shares id 12 and the userid with ann and differs only in name. A store that
  // told users apart by id or userid alone would give some messages the wrong name.
  const chat::User ann{.id = 12, .userid = "@ann:localhost", .name = "Ann"};
  auto renamed = ann;
  renamed.name = "Ann B.";
  const chat::User root{.id = -1,
                        .userid = "@root:a-rather-long-host.example",
                        .name = "Root \"the\" admin",
                        .owner = true,
                        .admin = true};
  const chat::Room general = room(1, "general");
  // The same trap for rooms: locked has the id and roomid of general and differs in one flag.
  auto locked = general;
  locked.admin_only_send = true;
  // The tab in the roomid makes the debug form escape a room's name as well as a message's text.
  const chat::Room staff{
      .id = 9, .roomid = "staff\troom", .admin_only_send = true, .admin_only_view = true};
  // The nanoseconds are chosen for how the fraction is printed: none for 0, ".250" for 250000000,
  // ".123456" for 123456000 and ".000000001" for 1.
  const auto at = [](std::int64_t seconds, std::uint32_t nanos) {
    return Timestamp{seconds, nanos};
  };
  using std::string_literals::operator""s;
  // The ids are not in order: 7 comes before 6, and -4 comes last, after INT64_MAX. The expected
  // form lists them just so, which means that holding them must not sort them. The times reach
  // from the first second of year 1 to the last of year 9999. The NUL in the edit is appended as a
  // character because a plain literal would be cut off there when made into a string.
  return {
      {1, at(1714586649, 0), ann, general, content::Text{"plain"}},
      {2, at(1714586650, 250000000), root, staff, content::Attachment{}},
      {3, at(1714586651, 123456000), renamed, general, content::Reply{1, "a \"reply\"\n\\ here"}},
      {4, at(1714586652, 999999999), ann, general, content::Edit{1, "edited\t\r"s + '\0'}},
      {5, at(-62135596800, 1), root, locked, content::Reaction{1, "\xF0\x9F\x91\x8D"}},
      {7, at(253402300799, 1000), ann, staff, content::Redaction{3}},
      {6, at(0, 0), renamed, general, content::Text{""}},
      {9, at(1714586660, 0), root, general, content::Text{"e\u0301 \x01 caf\u00e9 \u200b"}},
      {INT64_MAX, at(1714586661, 5), ann, locked, content::Reply{INT64_MIN, ""}},
      {-4, at(1714586662, 0), ann, general, content::Text{std::string(40, 'x')}},
  };
}

// The server that holds it, before any message arrives.
inline types::CServer mixed_server_record(asio::io_context& io) {
  auto server = server_record(io, "lobby", "chat.example", 5051);
  // These two rooms have their flags unset, while the messages in staff carry a record with both
  // flags set. The expected form shows each as given, so a message's room must not be replaced by
  // the server's own entry.
  server.rooms = {room(1, "general"), room(9, "staff\troom")};
  // The expected form still reads 12 after the whole history is appended, so appending must leave
  // this index alone.
  server.last_event_index = 12;
  return server;
}

// With the whole history, as the frame step appends it.
inline types::CServer mixed_server(asio::io_context& io) {
  // Starts from the bare record, so the two servers differ only in the messages appended here.
  auto server = mixed_server_record(io);
  // The loop keeps the temporary vector alive until it ends, so its messages can be moved out one
  // by one. All ten ids differ, and all ten messages appear in the expected form.
  for (auto& message : mixed_history())
    app::append_message_once(server, std::move(message));
  return server;
}

// How mixed_server has always read, in its debug form and in the Info window.
inline const std::string mixed_server_form =
    R"(CServer { chat_client: VesperChatClient(open), server_id: "lobby", )"
    R"(domain: "chat.example", port: 5051, is_admin: false, is_owner: false, )"
    R"(rooms: [Room { id: 1, roomid: "general", admin_only_send: false, )"
    R"(admin_only_view: false }, Room { id: 9, roomid: "staff\troom", )"
    R"(admin_only_send: false, admin_only_view: false }], last_event_index: 12, messages: [)"
    R"(Message { id: 1, timestamp: 2024-05-01T18:04:09Z, user: User { id: 12, )"
    R"(userid: "@ann:localhost", name: "Ann", owner: false, admin: false }, )"
    R"(room: Room { id: 1, roomid: "general", admin_only_send: false, )"
    R"(admin_only_view: false }, data: Text("plain") }, )"
    R"(Message { id: 2, timestamp: 2024-05-01T18:04:10.250Z, user: User { id: -1, )"
    R"(userid: "@root:a-rather-long-host.example", name: "Root \"the\" admin", owner: true, )"
    R"(admin: true }, room: Room { id: 9, roomid: "staff\troom", admin_only_send: true, )"
    R"(admin_only_view: true }, data: Attachment(Attachment {  }) }, )"
    R"(Message { id: 3, timestamp: 2024-05-01T18:04:11.123456Z, user: User { id: 12, )"
    R"(userid: "@ann:localhost", name: "Ann B.", owner: false, admin: false }, )"
    R"(room: Room { id: 1, roomid: "general", admin_only_send: false, )"
    R"(admin_only_view: false }, data: Reply(Reply { referencing_id: 1, )"
    R"(text: "a \"reply\"\n\\ here" }) }, )"
    R"(Message { id: 4, timestamp: 2024-05-01T18:04:12.999999999Z, user: User { id: 12, )"
    R"(userid: "@ann:localhost", name: "Ann", owner: false, admin: false }, )"
    R"(room: Room { id: 1, roomid: "general", admin_only_send: false, )"
    R"(admin_only_view: false }, data: Edit(Edit { referencing_id: 1, )"
    R"(text: "edited\t\r\0" }) }, )"
    R"(Message { id: 5, timestamp: 0001-01-01T00:00:00.000000001Z, user: User { id: -1, )"
    R"(userid: "@root:a-rather-long-host.example", name: "Root \"the\" admin", owner: true, )"
    R"(admin: true }, room: Room { id: 1, roomid: "general", admin_only_send: true, )"
    R"(admin_only_view: false }, data: Reaction(Reaction { referencing_id: 1, )"
    R"(emoji: "👍" }) }, )"
    R"(Message { id: 7, timestamp: 9999-12-31T23:59:59.000001Z, user: User { id: 12, )"
    R"(userid: "@ann:localhost", name: "Ann", owner: false, admin: false }, )"
    R"(room: Room { id: 9, roomid: "staff\troom", admin_only_send: true, )"
    R"(admin_only_view: true }, data: Redaction(Redaction { referencing_id: 3 }) }, )"
    R"(Message { id: 6, timestamp: 1970-01-01T00:00:00Z, user: User { id: 12, )"
    R"(userid: "@ann:localhost", name: "Ann B.", owner: false, admin: false }, )"
    R"(room: Room { id: 1, roomid: "general", admin_only_send: false, )"
    R"(admin_only_view: false }, data: Text("") }, )"
    R"(Message { id: 9, timestamp: 2024-05-01T18:04:20Z, user: User { id: -1, )"
    R"(userid: "@root:a-rather-long-host.example", name: "Root \"the\" admin", owner: true, )"
    R"(admin: true }, room: Room { id: 1, roomid: "general", admin_only_send: false, )"
    R"(admin_only_view: false }, data: Text("e\u{301} \u{1} café \u{200b}") }, )"
    R"(Message { id: 9223372036854775807, timestamp: 2024-05-01T18:04:21.000000005Z, )"
    R"(user: User { id: 12, userid: "@ann:localhost", name: "Ann", owner: false, )"
    R"(admin: false }, room: Room { id: 1, roomid: "general", admin_only_send: true, )"
    R"(admin_only_view: false }, data: Reply(Reply { referencing_id: -9223372036854775808, )"
    R"(text: "" }) }, )"
    R"(Message { id: -4, timestamp: 2024-05-01T18:04:22Z, user: User { id: 12, )"
    R"(userid: "@ann:localhost", name: "Ann", owner: false, admin: false }, )"
    R"(room: Room { id: 1, roomid: "general", admin_only_send: false, )"
    R"(admin_only_view: false }, data: Text("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx") }] })";

}  // namespace vesper::testing_support
