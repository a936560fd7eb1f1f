#include "src/app/history_store.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <array>
#include <chrono>
#include <exception>
#include <iterator>
#include <system_error>
#include <thread>
#include <variant>

namespace vesper::app {
namespace {

namespace fs = std::filesystem;
using sqlite::Database;
using sqlite::StorageError;

// The message's user and room flags, packed: they are four booleans in every row.
constexpr std::int64_t user_owner = 1;
constexpr std::int64_t user_admin = 2;
constexpr std::int64_t room_admin_only_send = 4;
constexpr std::int64_t room_admin_only_view = 8;

// The column `kind` holds the index of the content in chat::MessageData, which the schema
// version pins.
static_assert(std::variant_size_v<chat::MessageData> == 6);

constexpr const char* schema = R"(
CREATE TABLE servers(
  key INTEGER PRIMARY KEY,
  domain TEXT NOT NULL,
  port INTEGER NOT NULL,
  server_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  UNIQUE(domain, port, server_id)
);
CREATE TABLE messages(
  server INTEGER NOT NULL,
  id INTEGER NOT NULL,
  seconds INTEGER NOT NULL,
  nanos INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  userid TEXT NOT NULL,
  name TEXT NOT NULL,
  room_id INTEGER NOT NULL,
  roomid TEXT NOT NULL,
  flags INTEGER NOT NULL,
  kind INTEGER NOT NULL,
  referencing_id INTEGER,
  body TEXT,
  PRIMARY KEY(server, id)
) WITHOUT ROWID;
PRAGMA user_version = 1;
)";

// Creates the folder (and any missing parent) private to the user, and makes our own folder so
// even when it was there before.
void make_private_folder(const fs::path& folder) {
  std::error_code error;
  if (!fs::exists(folder.parent_path(), error)) {
    fs::create_directories(folder.parent_path(), error);
    fs::permissions(folder.parent_path(), fs::perms::owner_all, error);
  }
  fs::create_directory(folder, error);
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
}

// Made here rather than by SQLite, which would use the umask's mode; SQLite gives the journal
// files the mode of the database file.
tl::expected<void, std::string> make_private_file(const fs::path& file) {
  const int descriptor = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return tl::unexpected("cannot create " + file.string());
  const bool private_now = ::fchmod(descriptor, 0600) == 0;
  ::close(descriptor);
  if (!private_now) return tl::unexpected("cannot make " + file.string() + " private");
  return {};
}

std::int64_t read_integer(Database& database, const char* sql) {
  auto query = database.query(sql);
  return query.step() ? query.integer(0) : 0;
}

std::int64_t flags_of(const chat::Message& message) {
  return (message.user.owner ? user_owner : 0) | (message.user.admin ? user_admin : 0) |
         (message.room.admin_only_send ? room_admin_only_send : 0) |
         (message.room.admin_only_view ? room_admin_only_view : 0);
}

// The referencing id and text of a content, as the two columns hold them.
struct ContentColumns {
  std::optional<std::int64_t> referencing_id;
  std::optional<std::string_view> body;
};

ContentColumns columns_of(const chat::MessageData& data) {
  namespace content = chat::content;
  return std::visit(
      [](const auto& payload) -> ContentColumns {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, content::Text>) {
          return {std::nullopt, payload.text};
        } else if constexpr (std::is_same_v<Payload, content::Attachment>) {
          return {};
        } else if constexpr (std::is_same_v<Payload, content::Reaction>) {
          return {payload.referencing_id, payload.emoji};
        } else if constexpr (std::is_same_v<Payload, content::Redaction>) {
          return {payload.referencing_id, std::nullopt};
        } else {
          return {payload.referencing_id, payload.text};
        }
      },
      data);
}

chat::MessageData content_of(std::int64_t kind, std::int64_t referencing_id, std::string body) {
  namespace content = chat::content;
  switch (kind) {
    case 0:
      return content::Text{std::move(body)};
    case 1:
      return content::Attachment{};
    case 2:
      return content::Reply{referencing_id, std::move(body)};
    case 3:
      return content::Edit{referencing_id, std::move(body)};
    case 4:
      return content::Reaction{referencing_id, std::move(body)};
    case 5:
      return content::Redaction{referencing_id};
    default:
      // Only a damaged file holds a kind this schema never wrote.
      throw StorageError("unknown message kind " + std::to_string(kind), 11 /* SQLITE_CORRUPT */);
  }
}

// The file as this version writes it, or why it cannot be used: damaged, or another schema.
enum class FileState { usable, damaged, other_schema };

FileState prepare(Database& database) {
  try {
    const auto version = read_integer(database, "PRAGMA user_version");
    if (version == HistoryStore::schema_version) {
      // Reading the schema catches a file whose first page survived but not its table list.
      read_integer(database, "SELECT count(*) FROM servers");
      return FileState::usable;
    }
    if (version != 0 || read_integer(database, "SELECT count(*) FROM sqlite_schema") != 0) {
      return FileState::other_schema;
    }
    sqlite::Transaction transaction(database);
    database.execute(schema);
    transaction.commit();
    return FileState::usable;
  } catch (const StorageError& error) {
    if (error.damaged()) return FileState::damaged;
    throw;
  }
}

// The server's messages with ids from `first` to `last`, in id order.
void read_messages(Database& database, std::int64_t server, std::int64_t first, std::int64_t last,
                   std::vector<chat::Message>& out) {
  auto rows = database.query(
      "SELECT id, seconds, nanos, user_id, userid, name, room_id, roomid, flags, kind, "
      "referencing_id, body FROM messages WHERE server = ? AND id BETWEEN ? AND ? ORDER BY id",
      server, first, last);
  while (rows.step()) {
    const auto flags = rows.integer(8);
    out.push_back(chat::Message{
        .id = rows.integer(0),
        .timestamp = {rows.integer(1), static_cast<std::uint32_t>(rows.integer(2))},
        .user = {rows.integer(3), rows.text(4), rows.text(5), (flags & user_owner) != 0,
                 (flags & user_admin) != 0},
        .room = {rows.integer(6), rows.text(7), (flags & room_admin_only_send) != 0,
                 (flags & room_admin_only_view) != 0},
        .data = content_of(rows.integer(9), rows.integer(10), rows.text(11)),
    });
  }
}

}  // namespace

fs::path default_history_folder(const char* xdg_cache_home, const char* home) {
  if (xdg_cache_home && fs::path(xdg_cache_home).is_absolute()) {
    return fs::path(xdg_cache_home) / "Vesper";
  }
  if (home && *home) return fs::path(home) / ".cache" / "Vesper";
  return {};
}

fs::path history_file(const fs::path& folder, std::string_view auth_address,
                      std::string_view username) {
  // A separator no address contains keeps ("a:1", "b") and ("a:1b", "") apart.
  const std::string account = std::string(auth_address) + '\n' + std::string(username);
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_Digest(account.data(), account.size(), digest.data(), &length, EVP_sha256(), nullptr);
  std::string name = "history-";
  for (unsigned int i = 0; i < 16 && i < length; ++i)
    name += fmt::format("{:02x}", digest[i]);
  return folder / (name + ".sqlite3");
}

fs::path set_aside_name(const fs::path& file) {
  const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  return fs::path(file.string() + fmt::format(".damaged-{:%Y%m%dT%H%M%SZ}", now));
}

tl::expected<fs::path, std::string> HistoryStore::set_aside(const fs::path& file) {
  auto target = set_aside_name(file);
  std::error_code error;
  for (int attempt = 2; fs::exists(target, error); ++attempt) {
    target = set_aside_name(file).string() + "-" + std::to_string(attempt);
  }
  fs::rename(file, target, error);
  if (error) return tl::unexpected("cannot move " + file.string() + ": " + error.message());
  // The journal may hold the newest part of what the file had: it goes along. The shared-memory
  // index is only a help for open connections and is made anew.
  fs::rename(file.string() + "-wal", target.string() + "-wal", error);
  fs::remove(file.string() + "-shm", error);
  return target;
}

bool HistoryStore::remove_files(const fs::path& file) {
  bool removed = true;
  for (const auto& suffix : {"", "-wal", "-shm", "-journal"}) {
    std::error_code error;
    fs::remove(file.string() + suffix, error);
    removed = removed && !error;
  }
  return removed;
}

tl::expected<HistoryStore, std::string> HistoryStore::open(const fs::path& file,
                                                           std::optional<fs::path>* set_aside_to) {
  make_private_folder(file.parent_path());
  // At most three rounds: as found, then anew after setting aside or replacing what was there.
  for (int round = 0; round < 3; ++round) {
    if (auto made = make_private_file(file); !made) return tl::unexpected(made.error());
    auto opened = Database::open(file);
    auto state = FileState::damaged;
    std::string failure;
    if (opened) {
      try {
        state = prepare(*opened);
      } catch (const StorageError& error) {
        failure = error.what();
      }
    } else if (!opened.error().damaged()) {
      failure = opened.error().what();
    }
    if (!failure.empty()) return tl::unexpected(std::move(failure));
    if (state == FileState::usable) return HistoryStore(std::move(*opened), file);
    opened = tl::unexpected(StorageError("closed", 0));  // closes the file before moving it
    if (state == FileState::damaged) {
      auto moved = set_aside(file);
      if (!moved) return tl::unexpected(moved.error());
      if (set_aside_to) *set_aside_to = *moved;
    } else if (!remove_files(file)) {
      return tl::unexpected("cannot replace " + file.string());
    }
  }
  return tl::unexpected("cannot make a usable " + file.string());
}

std::vector<ServerHistory> HistoryStore::load(unsigned readers) {
  std::vector<ServerHistory> histories;
  std::vector<std::int64_t> keys;
  {
    auto servers = database_.query("SELECT key, domain, port, server_id, position FROM servers");
    while (servers.step()) {
      keys.push_back(servers.integer(0));
      ServerHistory history;
      history.server = {servers.text(1), static_cast<std::uint16_t>(servers.integer(2)),
                        servers.text(3)};
      history.position = servers.integer(4);
      histories.push_back(std::move(history));
    }
  }
  for (std::size_t i = 0; i < histories.size(); ++i) {
    std::int64_t count = 0, lowest = 0, highest = 0;
    {
      auto range = database_.query(
          "SELECT count(*), min(id), max(id) FROM messages WHERE server = ?", keys[i]);
      if (range.step()) {
        count = range.integer(0);
        lowest = range.integer(1);
        highest = range.integer(2);
      }
    }
    if (count == 0) continue;
    auto& messages = histories[i].messages;
    const unsigned parts = count >= parallel_read_threshold ? std::max(readers, 1u) : 1u;
    if (parts == 1) {
      messages.reserve(static_cast<std::size_t>(count));
      read_messages(database_, keys[i], lowest, highest, messages);
      continue;
    }
    // Equal spans of ids, each read over a connection of its own: decoding the rows is most of
    // the time, and WAL lets readers run side by side. Unsigned arithmetic, since the span of
    // int64 ids may not fit in one.
    const auto width = static_cast<std::uint64_t>(highest) - static_cast<std::uint64_t>(lowest);
    const auto bound = [&](unsigned part) {
      return static_cast<std::int64_t>(static_cast<std::uint64_t>(lowest) + width / parts * part);
    };
    std::vector<std::vector<chat::Message>> pieces(parts);
    std::vector<std::exception_ptr> failures(parts);
    const auto read_part = [&](unsigned part, Database& database) {
      try {
        const auto first = bound(part);
        const auto last = part + 1 == parts ? highest : bound(part + 1) - 1;
        pieces[part].reserve(static_cast<std::size_t>(count) / parts + 1);
        read_messages(database, keys[i], first, last, pieces[part]);
      } catch (...) {
        failures[part] = std::current_exception();
      }
    };
    {
      std::vector<std::jthread> threads;
      for (unsigned part = 1; part < parts; ++part) {
        threads.emplace_back([&, part] {
          auto own = Database::open(file_);
          if (!own) {
            failures[part] = std::make_exception_ptr(own.error());
            return;
          }
          read_part(part, *own);
        });
      }
      read_part(0, database_);
    }
    for (const auto& failure : failures) {
      if (failure) std::rethrow_exception(failure);
    }
    messages = std::move(pieces[0]);
    messages.reserve(static_cast<std::size_t>(count));
    for (unsigned part = 1; part < parts; ++part) {
      std::move(pieces[part].begin(), pieces[part].end(), std::back_inserter(messages));
    }
  }
  return histories;
}

void HistoryStore::store(const HistoryServerKey& server, std::span<const chat::Message> messages,
                         std::int64_t position) {
  std::int64_t key = 0;
  {
    auto upsert = database_.query(
        "INSERT INTO servers(domain, port, server_id, position) VALUES(?, ?, ?, ?) "
        "ON CONFLICT(domain, port, server_id) DO UPDATE SET position = excluded.position "
        "RETURNING key",
        server.domain, std::int64_t{server.port}, server.server_id, position);
    if (!upsert.step()) throw StorageError("no key for a server", 1 /* SQLITE_ERROR */);
    key = upsert.integer(0);
  }
  for (const auto& message : messages) {
    const auto content = columns_of(message.data);
    auto insert = database_.query(
        "INSERT OR IGNORE INTO messages VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", key,
        message.id, message.timestamp.seconds, std::int64_t{message.timestamp.nanos},
        message.user.id, message.user.userid, message.user.name, message.room.id,
        message.room.roomid, flags_of(message), static_cast<std::int64_t>(message.data.index()));
    if (content.referencing_id) {
      insert.bind(12, *content.referencing_id);
    } else {
      insert.bind(12, std::nullopt);
    }
    if (content.body) {
      insert.bind(13, *content.body);
    } else {
      insert.bind(13, std::nullopt);
    }
    insert.run();
  }
}

void HistoryStore::forget_server(const HistoryServerKey& server) {
  const std::int64_t port = server.port;
  database_
      .query(
          "DELETE FROM messages WHERE server IN (SELECT key FROM servers WHERE domain = ? AND "
          "port = ? AND server_id = ?)",
          server.domain, port, server.server_id)
      .run();
  database_
      .query("DELETE FROM servers WHERE domain = ? AND port = ? AND server_id = ?", server.domain,
             port, server.server_id)
      .run();
}

void HistoryStore::forget_room(const HistoryServerKey& server, std::string_view roomid) {
  database_
      .query(
          "DELETE FROM messages WHERE server IN (SELECT key FROM servers WHERE domain = ? AND "
          "port = ? AND server_id = ?) AND roomid = ?",
          server.domain, std::int64_t{server.port}, server.server_id, roomid)
      .run();
}

}  // namespace vesper::app
