#pragma once
// A small RAII layer over one SQLite connection: statements are prepared once, bound only through
// parameters and reset when a query goes out of scope. SQLite faults (a full disk, a corrupt file)
// throw StorageError; each user (the message cache, the development server's stores) turns that
// into a value at its edge.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <unordered_map>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace vesper::sqlite {

class StorageError : public std::runtime_error {
 public:
  // SQLite's primary result codes that callers raise themselves.
  static constexpr int error_code = 1;     // SQLITE_ERROR
  static constexpr int busy_code = 5;      // SQLITE_BUSY
  static constexpr int corrupt_code = 11;  // SQLITE_CORRUPT, which damaged() knows

  // `code` is SQLite's primary result code; a fault of the caller's own finding is SQLITE_ERROR.
  explicit StorageError(std::string what, int code = error_code)
      : std::runtime_error(std::move(what)), code_(code) {}
  int code() const { return code_; }  // SQLite's primary result code
  // The file is not a database, or its content is broken: no retry will mend it.
  bool damaged() const;

 private:
  int code_;
};

// One prepared statement in use. Binding indexes start at 1, column indexes at 0.
class Query {
 public:
  explicit Query(sqlite3_stmt* statement) : statement_(statement) {}
  Query(Query&& other) noexcept : statement_(std::exchange(other.statement_, nullptr)) {}
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  ~Query();

  Query& bind(int index, std::int64_t value);
  Query& bind(int index, std::string_view text);
  Query& bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Query& bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Query& bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
  Query& bind(int index, std::nullopt_t);
  Query& bind_blob(int index, std::string_view bytes);

  // Advances to the next row; false once the statement is done.
  bool step();
  // Runs a statement that returns no rows.
  void run();

  std::int64_t integer(int column) const;
  bool boolean(int column) const { return integer(column) != 0; }
  std::string text(int column) const;
  std::string blob(int column) const;
  // The bytes of a blob column without a copy, valid until the next step or reset.
  std::string_view blob_view(int column) const;
  bool is_null(int column) const;

 private:
  sqlite3_stmt* statement_;
};

class Database {
 public:
  struct Options {
    // The connection is used by one thread at a time, so SQLite's own locking around every call
    // is left out; otherwise calls from several threads are serialised by SQLite.
    bool one_thread_at_a_time = false;
    // How long to wait for another process holding the file before a call fails.
    int busy_timeout_ms = 5000;
    // The page size a new file takes; 0 keeps SQLite's default. An existing file keeps its own.
    int page_size = 0;
    bool foreign_keys = false;
  };

  // Opens (creating if needed) the file at `path` in WAL mode, a link there refused, or a private
  // in-memory database when there is no path.
  static tl::expected<Database, StorageError> open(const std::optional<std::filesystem::path>& path,
                                                   const Options& options);

  Database(Database&&) noexcept;
  Database& operator=(Database&&) noexcept;
  ~Database();

  // Runs fixed SQL text (the schema); never pass it anything built from input.
  void execute(const char* sql);

  // A query over a statement prepared on first use; `sql` must be a literal that outlives the
  // database, and its parameters are bound on the returned query.
  template <class... Args>
  Query query(const char* sql, const Args&... args) {
    Query query(prepared(sql));
    int index = 1;
    (query.bind(index++, args), ...);
    return query;
  }

  std::int64_t last_insert_id() const;
  int changes() const;

 private:
  Database() = default;
  void close();
  sqlite3_stmt* prepared(const char* sql);

  sqlite3* connection_ = nullptr;
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

// Runs a group of statements as one transaction: rolled back unless committed. A writing one
// takes the file's write lock at once; a reading one sees the file as it was at its first read.
class Transaction {
 public:
  enum class Kind { write, read };
  explicit Transaction(Database& database, Kind kind = Kind::write);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Database& database_;
  bool done_ = false;
};

}  // namespace vesper::sqlite
