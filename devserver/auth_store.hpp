#pragma once
// The authentication server's records: accounts, their signed-in sessions and their chat-server
// lists, in SQLite. Account tokens are never stored as given: each session keeps the token's
// SHA3-256 hash, which is what authenticates account requests, and the token sealed under the
// installation key, which the server needs to check server tokens (those are derived from the raw
// token, so a hash alone cannot verify them).
//
// All methods are safe to call from any thread; storage faults throw StorageError.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "devserver/secrets.hpp"
#include "shared/error_code.hpp"
#include "shared/sqlite.hpp"

namespace vesper::devserver {

using sqlite::Database;
using sqlite::Query;
using sqlite::StorageError;
using sqlite::Transaction;

struct Account {
  std::int64_t id = 0;
  std::string username;
  std::string email;
  std::string avatar;
};

class AuthStore {
 public:
  // The database "auth.sqlite3" and the key file "token.key" in `folder`, or both in memory.
  static tl::expected<std::unique_ptr<AuthStore>, std::string> open(
      const std::optional<std::filesystem::path>& folder);

  // UsernameTaken or EmailTaken when another account has either.
  tl::expected<Account, ErrorCode> create_account(std::string_view username,
                                                  std::string_view email);
  std::optional<Account> find_by_username(std::string_view username);
  std::optional<Account> find_by_email(std::string_view email);
  void delete_account(std::int64_t account_id);
  void set_avatar(std::int64_t account_id, std::string_view avatar);
  // False when another account has the address.
  bool set_email(std::int64_t account_id, std::string_view email);

  void add_session(std::int64_t account_id, std::string_view token);
  // The account `username` when `token` is one of its live sessions.
  std::optional<Account> authenticate(std::string_view username, std::string_view token);
  // Ends the session; false when there was none.
  bool remove_session(std::int64_t account_id, std::string_view token);
  // True when `accepts` holds for the raw token of any live session of `username`.
  bool any_session_token(std::string_view username,
                         const std::function<bool(std::string_view token)>& accepts);

  // The account's chat-server addresses in the order they were added.
  std::vector<std::string> servers(std::int64_t account_id);
  // False when already listed.
  bool add_server(std::int64_t account_id, std::string_view address);
  // False when not listed.
  bool remove_server(std::int64_t account_id, std::string_view address);

 private:
  AuthStore(Database database, TokenSealer sealer)
      : database_(std::move(database)), sealer_(std::move(sealer)) {}

  std::mutex mutex_;  // one SQLite connection, used by one request at a time
  Database database_;
  TokenSealer sealer_;
};

}  // namespace vesper::devserver
