/*
 * Issues one-time codes and checks them, holding at most one per account and purpose. Every access
 * to the map is under one mutex, so checking a code and erasing it are one step and two callers
 * cannot both redeem it.
 */
#include "devserver/login_codes.hpp"

#include "devserver/secrets.hpp"

namespace vesper::devserver {
namespace {

// The view points into the argument, which must outlive it.
std::string_view as_bytes(const std::uint32_t& code) {
  return {reinterpret_cast<const char*>(&code), sizeof code};
}

}  // namespace

std::uint32_t LoginCodes::issue(std::int64_t account_id, Purpose purpose, std::string subject) {
  const std::uint32_t code = new_login_code();
  std::lock_guard lock(mutex_);
  pending_[{account_id, purpose}] = Pending{code, clock_() + lifetime_, 0, std::move(subject)};
  return code;
}

bool LoginCodes::redeem(std::int64_t account_id, Purpose purpose, std::uint32_t code,
                        std::string_view subject) {
  std::lock_guard lock(mutex_);
  const auto found = pending_.find({account_id, purpose});
  if (found == pending_.end()) return false;
  Pending& pending = found->second;
  // A code is already expired at the exact moment its lifetime ends.
  if (clock_() >= pending.expires) {
    pending_.erase(found);
    return false;
  }
  if (!equal_in_constant_time(as_bytes(pending.code), as_bytes(code)) ||
      pending.subject != subject) {
    // A wrong subject counts as a failure too. With 5 allowed, the fifth erases the code, and even
    // the right one fails afterwards.
    if (++pending.failures >= allowed_failures_) pending_.erase(found);
    return false;
  }
  pending_.erase(found);
  return true;
}

void LoginCodes::forget(std::int64_t account_id) {
  std::lock_guard lock(mutex_);
  std::erase_if(pending_, [&](const auto& entry) { return entry.first.first == account_id; });
}

}  // namespace vesper::devserver
