#pragma once
// A chat server's records in SQLite: members with their rights, rooms, messages and the numbered
// event stream. Message contents and events are kept in their wire form (JSON), so whatever a
// client sent comes back exactly.
//
// All methods are safe to call from any thread; storage faults throw StorageError, and a stored
// record that no longer reads back is reported as MalformedDBResponse.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "server/src/types/records.hpp"
#include "shared/error_code.hpp"
#include "shared/sqlite.hpp"

namespace vesper::devserver {

using sqlite::Database;
using sqlite::Query;
using sqlite::StorageError;
using sqlite::Transaction;

// How much one answer's list may hold: at most `count` records, and none after the one whose
// stored text takes the list to `bytes` or beyond, so that a few large records cannot turn one
// small request into an answer of any size. A list always holds its first record.
struct PageLimit {
  std::size_t count;
  std::size_t bytes;
};

// A user the server has seen join, including those who left or were banned.
struct MemberRecord {
  chat::User user;
  bool joined = false;
  bool banned = false;
};

class ChatStore {
 public:
  // The database "chat-<server_id>.sqlite3" in `folder`, or one in memory. The server id names a
  // file, so it may hold only letters, digits, ".", "_" and "-", and may not start with ".".
  static tl::expected<std::unique_ptr<ChatStore>, std::string> open(
      const std::optional<std::filesystem::path>& folder, std::string_view server_id);

  std::optional<MemberRecord> member(std::string_view userid);
  std::vector<chat::User> joined_members();
  // The first member of an empty server becomes its owner and an administrator.
  // AlreadyJoinedServer when joined, Unauthorized when banned.
  tl::expected<chat::User, ErrorCode> join(std::string_view userid, std::string_view name);
  // Leaving drops the member's rights; false when not joined.
  bool leave(std::string_view userid);
  void set_admin(std::string_view userid, bool admin);
  void set_banned(std::string_view userid, bool banned);

  std::vector<chat::Room> rooms(bool include_admin_only_view);
  std::optional<chat::Room> room(std::string_view roomid);
  // The new room with its number; nullopt when the room id is taken.
  std::optional<chat::Room> create_room(const chat::Room& room);
  bool delete_room(std::string_view roomid);

  // Stores the message with the next id and returns it as readers will see it.
  chat::Message add_message(const chat::User& author, const chat::Room& room,
                            const chat::MessageData& data, Timestamp timestamp);
  tl::expected<std::optional<chat::Message>, ErrorCode> message(std::int64_t id);
  // Messages with an id above `after`, in id order, within `limit`.
  tl::expected<std::vector<chat::Message>, ErrorCode> messages_after(std::int64_t after,
                                                                     bool include_admin_only_view,
                                                                     PageLimit limit);
  // Replies whose referencing id is `head`, in id order, within `limit`.
  tl::expected<std::vector<chat::Message>, ErrorCode> replies_to(std::int64_t head,
                                                                 bool include_admin_only_view,
                                                                 PageLimit limit);

  // Events with an index above `after` that anyone may see, in order, within `limit`.
  std::vector<std::pair<std::uint32_t, chat::Event>> events_after(std::uint32_t after,
                                                                  PageLimit limit);

 private:
  explicit ChatStore(Database database) : database_(std::move(database)) {}
  void add_event(const chat::Event& event, bool visible_to_all);
  tl::expected<std::vector<chat::Message>, ErrorCode> read_messages(Query& query,
                                                                    std::size_t max_bytes);

  std::mutex mutex_;  // one SQLite connection, used by one request at a time
  Database database_;
};

}  // namespace vesper::devserver
