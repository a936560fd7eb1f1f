#pragma once
// Secrets the authentication server hands out or keeps: random tokens and login codes from the
// system's CSPRNG, constant-time comparison, and sealing of tokens kept at rest.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vesper::devserver {

// `size` bytes from OpenSSL's CSPRNG; throws std::runtime_error if it cannot supply them.
std::string random_bytes(std::size_t size);

// A fresh account token: 256 random bits as 64 lowercase hexadecimal characters.
std::string new_account_token();

// A fresh six-digit login code, uniform over 100000 to 999999 so it always prints as six digits.
std::uint32_t new_login_code();

bool equal_in_constant_time(std::string_view a, std::string_view b);

// Seals short secrets with AES-256-GCM under one installation key, so that the database file alone
// does not reveal them. Each sealed value is bound to a context text (for example the row it
// belongs to): opening it under another context fails.
class TokenSealer {
 public:
  static constexpr std::size_t key_size = 32;

  explicit TokenSealer(std::string key);

  // nonce (12 bytes), ciphertext, tag (16 bytes).
  std::string seal(std::string_view secret, std::string_view context) const;
  // nullopt when the value was altered, sealed under another key or bound to another context.
  std::optional<std::string> open(std::string_view sealed, std::string_view context) const;

 private:
  std::string key_;
};

}  // namespace vesper::devserver
