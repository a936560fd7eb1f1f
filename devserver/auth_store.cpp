/*
 * Turns account, session and server-list calls into SQL statements on one shared connection. open
 * prepares the files and the key before it builds the store, and every later call holds mutex_
 * while it uses the database, so a row id or change count read after a statement belongs to that
 * statement. Session calls find their row by the token's hash, while any_session_token goes the
 * other way and unseals stored tokens for a callback. Sessions and server lists hang on their
 * account row through foreign keys.
 */
#include "devserver/auth_store.hpp"

#include "devserver/data_folder.hpp"
#include "shared/stoken.hpp"

namespace vesper::devserver {
namespace {

// IF NOT EXISTS lets this run on every open. Emails compare without regard to ASCII case, so
// "Bob@x" and "bob@x" collide, while usernames compare exactly. AUTOINCREMENT keeps the id of a
// deleted account from being given to a new one.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE,
  email TEXT NOT NULL UNIQUE COLLATE NOCASE,
  avatar TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS sessions (
  token_hash TEXT PRIMARY KEY,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  sealed_token BLOB NOT NULL
);
CREATE INDEX IF NOT EXISTS sessions_by_account ON sessions(account_id);
CREATE TABLE IF NOT EXISTS account_servers (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  account_id INTEGER NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
  address TEXT NOT NULL,
  UNIQUE (account_id, address)
);
)sql";

// Reads columns by position, so a SELECT passed here must list id, username, email, avatar in that
// order, and step() must have returned a row.
Account read_account(const Query& query) {
  return Account{query.integer(0), query.text(1), query.text(2), query.text(3)};
}

// A sealed token opens only in the row it was written for.
std::string seal_context(std::string_view token_hash, std::int64_t account_id) {
  // Hash "ab12" and account 7 give "ab12/7". Sealing and opening must build the same string, so a
  // change of format makes stored tokens impossible to open.
  return std::string(token_hash) + "/" + std::to_string(account_id);
}

}  // namespace

tl::expected<std::unique_ptr<AuthStore>, std::string> AuthStore::open(
    const std::optional<std::filesystem::path>& folder) {
  std::optional<std::filesystem::path> file;
  std::string key;
  if (folder) {
    // The folder comes first because both files live in it, and the database file is prepared
    // before SQLite opens it.
    if (auto prepared = prepare_private_folder(*folder); !prepared) {
      return tl::unexpected(prepared.error());
    }
    file = *folder / "auth.sqlite3";
    if (auto prepared = prepare_private_file(*file); !prepared) {
      return tl::unexpected(prepared.error());
    }
    // The key has to outlive the process with the rows sealed under it. Under another key, old
    // sessions would still authenticate by hash, but any_session_token could not open them.
    auto loaded = load_or_create_key(*folder / "token.key", TokenSealer::key_size);
    if (!loaded) return tl::unexpected(loaded.error());
    key = std::move(*loaded);
  } else {
    key = random_bytes(TokenSealer::key_size);
  }
  // SQLite enforces foreign keys per connection and usually leaves them off; without this option
  // the ON DELETE CASCADE clauses would do nothing.
  auto database = Database::open(file, {.foreign_keys = true});
  if (!database) return tl::unexpected(std::string(database.error().what()));
  // Failures leave open as a message in the result, so the exception is translated here.
  try {
    database->execute(schema);
  } catch (const StorageError& error) {
    return tl::unexpected(std::string("cannot create the account tables: ") + error.what());
  }
  // The constructor is private, which std::make_unique could not reach.
  return std::unique_ptr<AuthStore>(new AuthStore(std::move(*database), TokenSealer(key)));
}

tl::expected<Account, ErrorCode> AuthStore::create_account(std::string_view username,
                                                           std::string_view email) {
  // Declared before the transaction and so destroyed after it: an early return ends the
  // transaction while the mutex is still held.
  std::lock_guard lock(mutex_);
  Transaction transaction(database_);
  // Checked ahead of the insert to tell the caller which value clashed; when both are taken, the
  // username is the one reported.
  if (database_.query("SELECT 1 FROM accounts WHERE username = ?1", username).step()) {
    return tl::unexpected(ErrorCode::UsernameTaken);
  }
  if (database_.query("SELECT 1 FROM accounts WHERE email = ?1", email).step()) {
    return tl::unexpected(ErrorCode::EmailTaken);
  }
  database_.query("INSERT INTO accounts (username, email) VALUES (?1, ?2)", username, email).run();
  // The row id must be read before another insert on this connection. The empty avatar matches the
  // column default.
  Account account{database_.last_insert_id(), std::string(username), std::string(email), {}};
  transaction.commit();
  return account;
}

std::optional<Account> AuthStore::find_by_username(std::string_view username) {
  std::lock_guard lock(mutex_);
  auto query = database_.query(
      "SELECT id, username, email, avatar FROM accounts WHERE username = ?1", username);
  if (!query.step()) return std::nullopt;
  return read_account(query);
}

std::optional<Account> AuthStore::find_by_email(std::string_view email) {
  std::lock_guard lock(mutex_);
  // The column's NOCASE applies to this comparison too, and the account returned carries the email
  // as it was stored.
  auto query =
      database_.query("SELECT id, username, email, avatar FROM accounts WHERE email = ?1", email);
  if (!query.step()) return std::nullopt;
  return read_account(query);
}

void AuthStore::delete_account(std::int64_t account_id) {
  std::lock_guard lock(mutex_);
  // The cascade also removes the account's sessions and server list. An unknown id deletes nothing
  // and is not reported.
  database_.query("DELETE FROM accounts WHERE id = ?1", account_id).run();
}

void AuthStore::set_avatar(std::int64_t account_id, std::string_view avatar) {
  std::lock_guard lock(mutex_);
  database_.query("UPDATE accounts SET avatar = ?2 WHERE id = ?1", account_id, avatar).run();
}

bool AuthStore::set_email(std::int64_t account_id, std::string_view email) {
  std::lock_guard lock(mutex_);
  Transaction transaction(database_);
  // The account's own row is left out, so changing "Bob@x" to "bob@x" is no conflict.
  if (database_.query("SELECT 1 FROM accounts WHERE email = ?1 AND id != ?2", email, account_id)
          .step()) {
    return false;
  }
  database_.query("UPDATE accounts SET email = ?2 WHERE id = ?1", account_id, email).run();
  transaction.commit();
  return true;
}

void AuthStore::add_session(std::int64_t account_id, std::string_view token) {
  // Hashing and sealing touch no rows, so they are done before the lock is taken.
  const std::string hash = sha3_256_hex(token);
  const std::string sealed = sealer_.seal(token, seal_context(hash, account_id));
  std::lock_guard lock(mutex_);
  auto query = database_.query(
      "INSERT INTO sessions (token_hash, account_id, sealed_token) VALUES (?1, ?2, ?3)", hash,
      account_id);
  // The query call above fills ?1 and ?2; the sealed bytes are bound apart, as a blob rather than
  // text. Adding the same token twice violates the token_hash primary key.
  query.bind_blob(3, sealed);
  query.run();
}

std::optional<Account> AuthStore::authenticate(std::string_view username, std::string_view token) {
  const std::string hash = sha3_256_hex(token);
  std::lock_guard lock(mutex_);
  // Token and username must meet in one joined row, so a live token presented under another
  // account's name finds nothing.
  auto query = database_.query(
      "SELECT a.id, a.username, a.email, a.avatar FROM sessions s JOIN accounts a "
      "ON a.id = s.account_id WHERE s.token_hash = ?1 AND a.username = ?2",
      hash, username);
  if (!query.step()) return std::nullopt;
  return read_account(query);
}

bool AuthStore::remove_session(std::int64_t account_id, std::string_view token) {
  const std::string hash = sha3_256_hex(token);
  std::lock_guard lock(mutex_);
  // Matching the account as well keeps one account from ending another's session.
  database_
      .query("DELETE FROM sessions WHERE token_hash = ?1 AND account_id = ?2", hash, account_id)
      .run();
  return database_.changes() > 0;
}

// `accepts` runs with mutex_ held, and the mutex is not recursive, so the callback must not call
// back into this store.
bool AuthStore::any_session_token(std::string_view username,
                                  const std::function<bool(std::string_view token)>& accepts) {
  std::lock_guard lock(mutex_);
  auto query = database_.query(
      "SELECT s.token_hash, s.account_id, s.sealed_token FROM sessions s JOIN accounts a "
      "ON a.id = s.account_id WHERE a.username = ?1",
      username);
  bool accepted = false;
  while (query.step()) {
    // Every session is checked, so the time taken does not tell which one matched.
    const auto token = sealer_.open(query.blob(2), seal_context(query.text(0), query.integer(1)));
    // A row whose sealed token does not open counts as no match and does not stop the loop.
    if (token && accepts(*token)) accepted = true;
  }
  return accepted;
}

std::vector<std::string> AuthStore::servers(std::int64_t account_id) {
  std::lock_guard lock(mutex_);
  // Ids grow with each insert, so an address removed and added again moves to the end.
  auto query = database_.query(
      "SELECT address FROM account_servers WHERE account_id = ?1 ORDER BY id", account_id);
  std::vector<std::string> addresses;
  while (query.step())
    addresses.push_back(query.text(0));
  return addresses;
}

bool AuthStore::add_server(std::int64_t account_id, std::string_view address) {
  std::lock_guard lock(mutex_);
  // A duplicate address inserts no row, which leaves the change count at 0 and makes the result
  // false.
  database_
      .query(
          "INSERT INTO account_servers (account_id, address) VALUES (?1, ?2) "
          "ON CONFLICT (account_id, address) DO NOTHING",
          account_id, address)
      .run();
  return database_.changes() > 0;
}

bool AuthStore::remove_server(std::int64_t account_id, std::string_view address) {
  std::lock_guard lock(mutex_);
  database_
      .query("DELETE FROM account_servers WHERE account_id = ?1 AND address = ?2", account_id,
             address)
      .run();
  return database_.changes() > 0;
}

}  // namespace vesper::devserver
