// The history cache's file: where it is, who may read it, and what becomes of one that is damaged
// or of another schema. Its content is history_blocks.cpp's.

#include "src/app/history_store.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <array>
#include <chrono>
#include <system_error>

namespace vesper::app {
namespace {

namespace fs = std::filesystem;
using sqlite::Database;
using sqlite::StorageError;

constexpr const char* schema = R"(
CREATE TABLE servers(
  key INTEGER PRIMARY KEY,
  domain TEXT NOT NULL,
  port INTEGER NOT NULL,
  server_id TEXT NOT NULL,
  position INTEGER NOT NULL,
  UNIQUE(domain, port, server_id)
);
CREATE TABLE blocks(
  server INTEGER NOT NULL,
  first_id INTEGER NOT NULL,
  last_id INTEGER NOT NULL,
  count INTEGER NOT NULL,
  body BLOB NOT NULL,
  PRIMARY KEY(server, first_id)
);
PRAGMA user_version = 2;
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
    auto opened = Database::open(file, cache_connection);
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

}  // namespace vesper::app
