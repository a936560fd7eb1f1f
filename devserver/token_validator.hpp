#pragma once
// Settles which user a server token belongs to by asking the authentication server
// (ServerTokenValidation), once for each host name clients may use to reach this chat server.
// Positive answers are remembered briefly, so a client's burst of requests costs one round trip.
//
// identify() runs on the caller's strand and can be cancelled there: the round trips themselves
// run as their own task on the validator's executor and report back to the caller's strand, so
// cancelling a request never reaches into another connection's strand.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "auth/src/types/client.hpp"
#include "devserver/chat_operations.hpp"
#include "devserver/clock.hpp"

namespace spdlog {
class logger;
}

namespace vesper::devserver {

struct ValidatorOptions {
  std::string auth_address;             // "host:port" of the authentication server
  std::string server_id;                // this chat server's identity
  std::vector<std::string> host_names;  // names clients reach this server under
  std::chrono::seconds cache_lifetime{30};
  std::chrono::seconds call_timeout{5};
  Clock clock = system_clock();
};

class TokenValidator : public std::enable_shared_from_this<TokenValidator> {
 public:
  TokenValidator(asio::any_io_executor executor, ValidatorOptions options);

  // The port clients use, known once the server is bound.
  void set_port(std::uint16_t port) { port_ = port; }

  // The first candidate `stoken` belongs to, or why there is none.
  asio::awaitable<Caller> identify(TokenClaim claim);

 private:
  enum class Verdict { Valid, Invalid, Unavailable };

  asio::awaitable<Caller> ask(TokenClaim claim);
  asio::awaitable<Verdict> check(const std::string& stoken, const std::string& userid);
  asio::awaitable<std::optional<auth::VesperAuthClient>> connection();
  bool remembered(const std::string& stoken, const std::string& userid);
  void remember(const std::string& stoken, const std::string& userid);

  asio::any_io_executor executor_;
  ValidatorOptions options_;
  std::atomic<std::uint16_t> port_{0};
  std::shared_ptr<spdlog::logger> log_;

  std::mutex mutex_;  // guards the two members below
  std::optional<auth::VesperAuthClient> client_;
  std::map<std::pair<std::string, std::string>, WallTime> valid_until_;
};

}  // namespace vesper::devserver
