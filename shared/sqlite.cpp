/*
 * Wraps a SQLite connection, its cached prepared statements and its transactions. Database::query
 * takes a statement from the cache and binds its arguments; the returned Query steps through the
 * rows, and its destructor resets the statement for the next use. The cache owns the statements
 * and a Query only borrows one, so a Query must end before its Database closes and before the same
 * SQL literal is queried again. Failures travel as StorageError, which Database::open alone turns
 * into a returned value.
 */
#include "shared/sqlite.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include <utility>

namespace vesper::sqlite {

// The header writes these codes as plain numbers, since it does not include sqlite3.h; this keeps
// them equal to SQLite's.
static_assert(StorageError::error_code == SQLITE_ERROR && StorageError::busy_code == SQLITE_BUSY &&
              StorageError::corrupt_code == SQLITE_CORRUPT);
namespace {

[[noreturn]] void fail(sqlite3* connection, std::string_view what) {
  // The low byte of an extended code is its primary code: 266 (SQLITE_IOERR_READ) & 0xff is 10
  // (SQLITE_IOERR).
  throw StorageError(std::string(what) + ": " + sqlite3_errmsg(connection),
                     sqlite3_errcode(connection) & 0xff);
}

void check(sqlite3_stmt* statement, int code, std::string_view what) {
  if (code != SQLITE_OK) fail(sqlite3_db_handle(statement), what);
}

}  // namespace

bool StorageError::damaged() const {
  return code_ == SQLITE_CORRUPT || code_ == SQLITE_NOTADB;
}

Query::~Query() {
  // Null after a move: the Query moved to now does the reset.
  if (!statement_) return;
  // Ends the statement's run, letting go of the read it may hold open; SQLite refuses to bind to a
  // statement still in progress. The result is ignored because it only repeats an error that
  // step() has already thrown.
  sqlite3_reset(statement_);
  // A reset keeps the bound values, so they are cleared separately and cannot leak into the next
  // query.
  sqlite3_clear_bindings(statement_);
}

Query& Query::bind(int index, std::int64_t value) {
  check(statement_, sqlite3_bind_int64(statement_, index, value), "binding an integer");
  return *this;
}

Query& Query::bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so the caller's buffer need not outlive
  // this call.
  check(statement_,
        sqlite3_bind_text64(statement_, index, text.data(), text.size(), SQLITE_TRANSIENT,
                            SQLITE_UTF8),
        "binding a text");
  return *this;
}

Query& Query::bind(int index, std::nullopt_t) {
  check(statement_, sqlite3_bind_null(statement_, index), "binding null");
  return *this;
}

Query& Query::bind_blob(int index, std::string_view bytes) {
  check(statement_,
        sqlite3_bind_blob64(statement_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT),
        "binding a blob");
  return *this;
}

bool Query::step() {
  switch (sqlite3_step(statement_)) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      return false;
    // SQLITE_BUSY lands here too, once the busy timeout has run out.
    default:
      fail(sqlite3_db_handle(statement_), "running a statement");
  }
}

void Query::run() {
  while (step()) {
  }
}

std::int64_t Query::integer(int column) const {
  return sqlite3_column_int64(statement_, column);
}

std::string Query::text(int column) const {
  // Fetched before the size, because reading as text may convert the value and the size must be
  // that of the converted form. Taking the size from SQLite keeps embedded NUL characters; a NULL
  // column gives an empty string, which only is_null() tells from a stored one.
  const auto* text = sqlite3_column_text(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
              : std::string();
}

std::string Query::blob(int column) const {
  const auto* bytes = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return bytes ? std::string(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
               : std::string();
}

std::string_view Query::blob_view(int column) const {
  const auto* bytes = sqlite3_column_blob(statement_, column);
  const int size = sqlite3_column_bytes(statement_, column);
  return bytes ? std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(size))
               : std::string_view();
}

bool Query::is_null(int column) const {
  return sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

tl::expected<Database, StorageError> Database::open(
    const std::optional<std::filesystem::path>& path, const Options& options) {
  Database database;
  const std::string name = path ? path->string() : std::string(":memory:");
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
  if (options.one_thread_at_a_time) flags |= SQLITE_OPEN_NOMUTEX;
  // SQLite usually hands back a connection even when opening fails. It supplies the message below,
  // and the destructor of `database` closes it.
  if (sqlite3_open_v2(name.c_str(), &database.connection_, flags, nullptr) != SQLITE_OK) {
    if (!database.connection_) return tl::unexpected(StorageError("out of memory", SQLITE_NOMEM));
    return tl::unexpected(
        StorageError("cannot open " + name + ": " + sqlite3_errmsg(database.connection_),
                     sqlite3_errcode(database.connection_) & 0xff));
  }
  try {
    sqlite3_busy_timeout(database.connection_, options.busy_timeout_ms);
    // Has to precede the switch to WAL, after which the page size can no longer change.
    if (options.page_size > 0) {
      database.execute(fmt::format("PRAGMA page_size = {}", options.page_size).c_str());
    }
    // SQLite keeps this setting per connection, not in the file, so each open has to set it.
    if (options.foreign_keys) database.execute("PRAGMA foreign_keys = ON");
    if (path) {
      // The first statement that reads the file: a file that is no database fails here.
      database.execute("PRAGMA journal_mode = WAL");
      // Under WAL this syncs at checkpoints instead of at each commit: a power cut may lose the
      // latest commits but does not corrupt the file.
      database.execute("PRAGMA synchronous = NORMAL");
    }
  } catch (const StorageError& error) {
    // Passes the code on, so that damaged() still works on the returned error.
    return tl::unexpected(
        StorageError("cannot set up " + name + ": " + error.what(), error.code()));
  }
  return database;
}

Database::Database(Database&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      statements_(std::move(other.statements_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    // Frees this object's own statements and connection before they are overwritten.
    close();
    connection_ = std::exchange(other.connection_, nullptr);
    statements_ = std::move(other.statements_);
  }
  return *this;
}

Database::~Database() {
  close();
}

void Database::close() {
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // ones.
  for (auto& [sql, statement] : statements_)
    sqlite3_finalize(statement);
  statements_.clear();
  if (connection_) sqlite3_close(connection_);
  connection_ = nullptr;
}

void Database::execute(const char* sql) {
  char* message = nullptr;
  if (const int code = sqlite3_exec(connection_, sql, nullptr, nullptr, &message);
      code != SQLITE_OK) {
    // Copied before the free, as the message is SQLite's own allocation and the throw needs the
    // text.
    std::string error = message ? message : "unknown error";
    sqlite3_free(message);
    throw StorageError(error, code & 0xff);
  }
}

sqlite3_stmt* Database::prepared(const char* sql) {
  // The key is the pointer, not the text: equal SQL at another address is prepared again, and a
  // reused buffer would find the old statement.
  if (const auto found = statements_.find(sql); found != statements_.end()) return found->second;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v3(connection_, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) !=
      SQLITE_OK) {
    fail(connection_, "preparing a statement");
  }
  statements_.emplace(sql, statement);
  return statement;
}

std::int64_t Database::last_insert_id() const {
  return sqlite3_last_insert_rowid(connection_);
}

int Database::changes() const {
  return sqlite3_changes(connection_);
}

Transaction::Transaction(Database& database, Kind kind) : database_(database) {
  // IMMEDIATE takes the write lock here, so contention shows up at the start and not halfway
  // through, when a read turns into a write. If this throws, the destructor does not run and
  // nothing is rolled back.
  database_.execute(kind == Kind::write ? "BEGIN IMMEDIATE" : "BEGIN DEFERRED");
}

Transaction::~Transaction() {
  if (done_) return;
  try {
    database_.execute("ROLLBACK");
  } catch (const StorageError&) {
    // Nothing better to do: SQLite has already rolled back when a statement failed this badly.
  }
}

void Transaction::commit() {
  database_.execute("COMMIT");
  // Reached only when COMMIT succeeded; if it throws, the destructor still rolls back.
  done_ = true;
}

}  // namespace vesper::sqlite
