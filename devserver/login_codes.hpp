#pragma once
// Pending one-time codes: a login code, or a code confirming a change of e-mail address. Each is
// valid for a limited time, redeems once, and is withdrawn after a few wrong guesses so that six
// digits cannot be found by trying them all. Codes live in memory only: a restart withdraws them,
// and the user asks for a new one.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "devserver/clock.hpp"

namespace vesper::devserver {

class LoginCodes {
 public:
  enum class Purpose { Login, ChangeEmail };

  explicit LoginCodes(Clock clock, std::chrono::seconds lifetime = std::chrono::minutes(10),
                      int allowed_failures = 5)
      : clock_(std::move(clock)), lifetime_(lifetime), allowed_failures_(allowed_failures) {}

  // A fresh code for the account, replacing any earlier one of the same purpose. `subject` is
  // what the code confirms (the new e-mail address for ChangeEmail).
  std::uint32_t issue(std::int64_t account_id, Purpose purpose, std::string subject = {});

  // True exactly once for the code issued last, before it expires, for the same subject.
  bool redeem(std::int64_t account_id, Purpose purpose, std::uint32_t code,
              std::string_view subject = {});

  void forget(std::int64_t account_id);

 private:
  struct Pending {
    std::uint32_t code = 0;
    WallTime expires;
    int failures = 0;
    std::string subject;
  };

  std::mutex mutex_;
  Clock clock_;
  std::chrono::seconds lifetime_;
  int allowed_failures_;
  std::map<std::pair<std::int64_t, Purpose>, Pending> pending_;
};

}  // namespace vesper::devserver
