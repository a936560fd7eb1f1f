/*
 * Keeps a chat server's members, rooms, messages and event log behind one SQLite connection. The
 * public methods of an open store hold the mutex for their database work, while the private
 * read_messages and add_event take no lock and rely on the caller's. Creating or deleting a room
 * and adding a message also write an event in the same transaction, so tables and log change
 * together. Later, messages_after and events_after let a reader move through the records by the
 * last id it has seen.
 */
#include "devserver/chat_store.hpp"

#include <limits>

#include "devserver/data_folder.hpp"
#include "json/document.hpp"

namespace vesper::devserver {
namespace {

// AUTOINCREMENT keeps SQLite from reusing the id of a deleted row, so a reader's "after" position
// stays valid when a room and its messages go. IF NOT EXISTS lets an existing file be reopened,
// but it does not alter a table already there, so a column added here would not reach old files.
// referencing_id has no foreign key and may name a message that is gone.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS members (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  userid TEXT NOT NULL UNIQUE,
  name TEXT NOT NULL,
  owner INTEGER NOT NULL DEFAULT 0,
  admin INTEGER NOT NULL DEFAULT 0,
  joined INTEGER NOT NULL DEFAULT 1,
  banned INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE IF NOT EXISTS rooms (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  roomid TEXT NOT NULL UNIQUE,
  admin_only_send INTEGER NOT NULL,
  admin_only_view INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS messages (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  room_id INTEGER NOT NULL REFERENCES rooms(id) ON DELETE CASCADE,
  author_id INTEGER NOT NULL REFERENCES members(id),
  seconds INTEGER NOT NULL,
  nanos INTEGER NOT NULL,
  kind TEXT NOT NULL,
  data TEXT NOT NULL,
  referencing_id INTEGER
);
CREATE INDEX IF NOT EXISTS messages_by_reference ON messages(referencing_id);
CREATE TABLE IF NOT EXISTS events (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  event TEXT NOT NULL,
  visible_to_all INTEGER NOT NULL
);
)sql";

// The columns every message query selects, in this order.
#define MESSAGE_COLUMNS                                                                    \
  "m.id, m.seconds, m.nanos, u.id, u.userid, u.name, u.owner, u.admin, r.id, r.roomid, "   \
  "r.admin_only_send, r.admin_only_view, m.data FROM messages m JOIN members u ON u.id = " \
  "m.author_id JOIN rooms r ON r.id = m.room_id "

// The id becomes part of a file name, so path separators must not get through: "lobby-2" passes,
// "a/b" and ".hidden" do not. The ranges are spelled out in ASCII, so the locale has no say.
bool is_file_name_safe(std::string_view server_id) {
  if (server_id.empty() || server_id.size() > 64 || server_id.front() == '.') return false;
  for (const char c : server_id) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

// Expects id, userid, name, owner and admin in five adjacent columns starting at `first`, counted
// from 0.
chat::User read_user(const Query& query, int first) {
  return chat::User{query.integer(first), query.text(first + 1), query.text(first + 2),
                    query.boolean(first + 3), query.boolean(first + 4)};
}

// Expects id, roomid, admin_only_send and admin_only_view in four adjacent columns starting at
// `first`.
chat::Room read_room(const Query& query, int first) {
  return chat::Room{query.integer(first), query.text(first + 1), query.boolean(first + 2),
                    query.boolean(first + 3)};
}

}  // namespace

tl::expected<std::unique_ptr<ChatStore>, std::string> ChatStore::open(
    const std::optional<std::filesystem::path>& folder, std::string_view server_id) {
  // Checked for an in-memory store too, so an id that works there also works with a folder.
  if (!is_file_name_safe(server_id)) {
    return tl::unexpected(std::string(
        "the server id may hold only letters, digits, \".\", \"_\" and \"-\" (up to 64, not "
        "starting with \".\")"));
  }
  std::optional<std::filesystem::path> file;
  if (folder) {
    if (auto prepared = prepare_private_folder(*folder); !prepared) {
      return tl::unexpected(prepared.error());
    }
    file = *folder / ("chat-" + std::string(server_id) + ".sqlite3");
    if (auto prepared = prepare_private_file(*file); !prepared) {
      return tl::unexpected(prepared.error());
    }
  }
  // SQLite enforces foreign keys only where a connection asks for it; without this, deleting a
  // room would leave its messages behind.
  auto database = Database::open(file, {.foreign_keys = true});
  if (!database) return tl::unexpected(std::string(database.error().what()));
  try {
    database->execute(schema);
  } catch (const StorageError& error) {
    return tl::unexpected(std::string("cannot create the chat tables: ") + error.what());
  }
  // The constructor is private, so make_unique cannot reach it.
  return std::unique_ptr<ChatStore>(new ChatStore(std::move(*database)));
}

// Finds members who left or were banned as well; nullopt means the userid has no row at all.
std::optional<MemberRecord> ChatStore::member(std::string_view userid) {
  std::lock_guard lock(mutex_);
  auto query = database_.query(
      "SELECT id, userid, name, owner, admin, joined, banned FROM members WHERE userid = ?1",
      userid);
  if (!query.step()) return std::nullopt;
  return MemberRecord{read_user(query, 0), query.boolean(5), query.boolean(6)};
}

std::vector<chat::User> ChatStore::joined_members() {
  std::lock_guard lock(mutex_);
  auto query = database_.query(
      "SELECT id, userid, name, owner, admin FROM members WHERE joined = 1 ORDER BY id");
  std::vector<chat::User> users;
  while (query.step())
    users.push_back(read_user(query, 0));
  return users;
}

tl::expected<chat::User, ErrorCode> ChatStore::join(std::string_view userid,
                                                    std::string_view name) {
  std::lock_guard lock(mutex_);
  Transaction transaction(database_);
  {
    auto existing = database_.query("SELECT joined, banned FROM members WHERE userid = ?1", userid);
    if (existing.step()) {
      // The ban is tested first, so a banned member whose joined flag is still set gets
      // Unauthorized. Nothing has been written at either return.
      if (existing.boolean(1)) return tl::unexpected(ErrorCode::Unauthorized);
      if (existing.boolean(0)) return tl::unexpected(ErrorCode::AlreadyJoinedServer);
    }
  }
  bool first = false;
  {
    // Counts joined members, not rows, so once everyone has left, the next to join becomes owner
    // even though old rows remain. It has to run before the insert, which would make the count at
    // least 1.
    auto count = database_.query("SELECT COUNT(*) FROM members WHERE joined = 1");
    first = count.step() && count.integer(0) == 0;
  }
  // A returning member's old row is revived and keeps its id, so earlier messages still point to
  // the right author. Owner and admin both take ?3, so coming back to a server with members gives
  // neither right.
  database_
      .query(
          "INSERT INTO members (userid, name, owner, admin, joined) VALUES (?1, ?2, ?3, ?3, 1) "
          "ON CONFLICT (userid) DO UPDATE SET owner = ?3, admin = ?3, joined = 1",
          userid, name, first)
      .run();
  // A rejoin inserts no row, so the id is looked up by userid and not taken from last_insert_id.
  auto row = database_.query("SELECT id, userid, name, owner, admin FROM members WHERE userid = ?1",
                             userid);
  if (!row.step()) throw StorageError("a member just stored cannot be read back");
  chat::User user = read_user(row, 0);
  transaction.commit();
  return user;
}

// The row stays because messages refer to it. The joined = 1 condition makes the change count 0
// for an unknown userid or one who has already left, which gives the false result.
bool ChatStore::leave(std::string_view userid) {
  std::lock_guard lock(mutex_);
  database_
      .query("UPDATE members SET joined = 0, owner = 0, admin = 0 WHERE userid = ?1 AND joined = 1",
             userid)
      .run();
  return database_.changes() > 0;
}

// An unknown userid matches no row, and the caller is not told.
void ChatStore::set_admin(std::string_view userid, bool admin) {
  std::lock_guard lock(mutex_);
  database_.query("UPDATE members SET admin = ?2 WHERE userid = ?1", userid, admin).run();
}

// Changes only the ban flag; joined, owner and admin keep their values.
void ChatStore::set_banned(std::string_view userid, bool banned) {
  std::lock_guard lock(mutex_);
  database_.query("UPDATE members SET banned = ?2 WHERE userid = ?1", userid, banned).run();
}

// A true argument makes the WHERE clause hold for every row; a false one leaves the rooms open to
// all.
std::vector<chat::Room> ChatStore::rooms(bool include_admin_only_view) {
  std::lock_guard lock(mutex_);
  auto query = database_.query(
      "SELECT id, roomid, admin_only_send, admin_only_view FROM rooms "
      "WHERE ?1 OR admin_only_view = 0 ORDER BY id",
      include_admin_only_view);
  std::vector<chat::Room> rooms;
  while (query.step())
    rooms.push_back(read_room(query, 0));
  return rooms;
}

std::optional<chat::Room> ChatStore::room(std::string_view roomid) {
  std::lock_guard lock(mutex_);
  auto query = database_.query(
      "SELECT id, roomid, admin_only_send, admin_only_view FROM rooms WHERE roomid = ?1", roomid);
  if (!query.step()) return std::nullopt;
  return read_room(query, 0);
}

std::optional<chat::Room> ChatStore::create_room(const chat::Room& room) {
  std::lock_guard lock(mutex_);
  Transaction transaction(database_);
  database_
      .query(
          "INSERT INTO rooms (roomid, admin_only_send, admin_only_view) VALUES (?1, ?2, ?3) "
          "ON CONFLICT (roomid) DO NOTHING",
          room.roomid, room.admin_only_send, room.admin_only_view)
      .run();
  // A taken roomid inserts nothing and leaves the count at 0. This and last_insert_id must be read
  // before add_event, whose own insert replaces both values.
  if (database_.changes() == 0) return std::nullopt;
  chat::Room created = room;
  // Any id the caller put in `room` is ignored in favour of the stored one.
  created.id = database_.last_insert_id();
  add_event(chat::events::NewRoom{created}, !created.admin_only_view);
  transaction.commit();
  return created;
}

bool ChatStore::delete_room(std::string_view roomid) {
  std::lock_guard lock(mutex_);
  Transaction transaction(database_);
  bool visible_to_all = false;
  {
    // The flag is read before the delete because the event needs it and the row will be gone. The
    // room's messages go with it through the cascade.
    auto found = database_.query("SELECT admin_only_view FROM rooms WHERE roomid = ?1", roomid);
    if (!found.step()) return false;
    visible_to_all = !found.boolean(0);
  }
  database_.query("DELETE FROM rooms WHERE roomid = ?1", roomid).run();
  add_event(chat::events::DeleteRoom{std::string(roomid)}, visible_to_all);
  transaction.commit();
  return true;
}

chat::Message ChatStore::add_message(const chat::User& author, const chat::Room& room,
                                     const chat::MessageData& data, Timestamp timestamp) {
  // Encoding needs no database, so it is done before the lock to keep other requests waiting less.
  const std::string encoded = json::encode(data);
  const auto referencing = chat::referenced_id(data);
  std::lock_guard lock(mutex_);
  Transaction transaction(database_);
  auto insert = database_.query(
      "INSERT INTO messages (room_id, author_id, seconds, nanos, kind, data, referencing_id) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      room.id, author.id, timestamp.seconds, std::int64_t{timestamp.nanos},
      json::variant_name(data), encoded);
  // Left unbound, parameter 7 is NULL in SQLite, which marks a message that refers to no other.
  if (referencing) insert.bind(7, *referencing);
  insert.run();
  // Takes the message's id before add_event inserts a row of its own.
  chat::Message message{database_.last_insert_id(), timestamp, author, room, data};
  add_event(chat::events::NewMessage{message}, !room.admin_only_view);
  transaction.commit();
  return message;
}

// Tells three cases apart: an error for an unreadable record, an empty optional for an unknown id,
// and the message. No visibility filter applies here; the room in the result carries
// admin_only_view.
tl::expected<std::optional<chat::Message>, ErrorCode> ChatStore::message(std::int64_t id) {
  std::lock_guard lock(mutex_);
  auto query = database_.query("SELECT " MESSAGE_COLUMNS "WHERE m.id = ?1", id);
  auto messages = read_messages(query, std::numeric_limits<std::size_t>::max());
  if (!messages) return tl::unexpected(messages.error());
  if (messages->empty()) return std::optional<chat::Message>();
  return std::optional<chat::Message>(std::move(messages->front()));
}

tl::expected<std::vector<chat::Message>, ErrorCode> ChatStore::messages_after(
    std::int64_t after, bool include_admin_only_view, PageLimit limit) {
  std::lock_guard lock(mutex_);
  // Hidden rooms are filtered out before LIMIT counts, so they do not use up the page. With
  // `after` 7 the first candidate is id 8.
  auto query =
      database_.query("SELECT " MESSAGE_COLUMNS
                      "WHERE m.id > ?1 AND (?2 OR r.admin_only_view = 0) "
                      "ORDER BY m.id LIMIT ?3",
                      after, include_admin_only_view, static_cast<std::int64_t>(limit.count));
  return read_messages(query, limit.bytes);
}

tl::expected<std::vector<chat::Message>, ErrorCode> ChatStore::replies_to(
    std::int64_t head, bool include_admin_only_view, PageLimit limit) {
  std::lock_guard lock(mutex_);
  // The kind column holds what json::variant_name gave at insert time, so 'Reply' must match that
  // name. Other kinds that refer to `head` are left out.
  auto query =
      database_.query("SELECT " MESSAGE_COLUMNS
                      "WHERE m.referencing_id = ?1 AND m.kind = 'Reply' "
                      "AND (?2 OR r.admin_only_view = 0) ORDER BY m.id LIMIT ?3",
                      head, include_admin_only_view, static_cast<std::int64_t>(limit.count));
  return read_messages(query, limit.bytes);
}

// Stops after the message whose text takes the list to `max_bytes`.
tl::expected<std::vector<chat::Message>, ErrorCode> ChatStore::read_messages(
    Query& query, std::size_t max_bytes) {
  std::vector<chat::Message> messages;
  std::size_t bytes = 0;
  // The size is tested before stepping, so the message that crosses the limit is still returned:
  // with a limit of 100 and texts of 60 bytes, the second takes the total to 120 and the loop ends
  // with two messages.
  while (bytes < max_bytes && query.step()) {
    chat::Message message;
    message.id = query.integer(0);
    const std::int64_t nanos = query.integer(2);
    // Checked before the narrowing cast, which would turn -1 into 4294967295. One bad record fails
    // the whole list, unlike in events_after.
    if (nanos < 0 || nanos > 999'999'999) return tl::unexpected(ErrorCode::MalformedDBResponse);
    message.timestamp = Timestamp{query.integer(1), static_cast<std::uint32_t>(nanos)};
    // Columns follow MESSAGE_COLUMNS: 0 to 2 are id and time, 3 to 7 the user, 8 to 11 the room
    // and 12 the data. A change there must be matched here.
    message.user = read_user(query, 3);
    message.room = read_room(query, 8);
    const auto text = query.text(12);
    bytes += text.size();
    auto data = json::decode<chat::MessageData>(text);
    if (!data) return tl::unexpected(ErrorCode::MalformedDBResponse);
    message.data = std::move(*data);
    messages.push_back(std::move(message));
  }
  return messages;
}

std::vector<std::pair<std::uint32_t, chat::Event>> ChatStore::events_after(std::uint32_t after,
                                                                           PageLimit limit) {
  std::lock_guard lock(mutex_);
  // 4294967295 is the largest 32-bit index, so the cast below loses nothing. Hidden events are
  // skipped, so the indexes returned may have gaps.
  auto query = database_.query(
      "SELECT id, event FROM events WHERE id > ?1 AND id <= 4294967295 AND visible_to_all = 1 "
      "ORDER BY id LIMIT ?2",
      std::int64_t{after}, static_cast<std::int64_t>(limit.count));
  std::vector<std::pair<std::uint32_t, chat::Event>> events;
  std::size_t bytes = 0;
  while (bytes < limit.bytes && query.step()) {
    const auto text = query.text(1);
    // Counted before decoding, so a record that is left out still uses up part of the byte limit.
    bytes += text.size();
    auto event = json::decode<chat::Event>(text);
    // The stream has no way to report a bad record; leaving it out keeps the rest readable.
    if (event) events.emplace_back(static_cast<std::uint32_t>(query.integer(0)), std::move(*event));
  }
  return events;
}

// Runs under the caller's lock and inside its transaction, so the event is kept only if the change
// it reports is committed.
void ChatStore::add_event(const chat::Event& event, bool visible_to_all) {
  database_
      .query("INSERT INTO events (event, visible_to_all) VALUES (?1, ?2)", json::encode(event),
             visible_to_all)
      .run();
}

}  // namespace vesper::devserver
