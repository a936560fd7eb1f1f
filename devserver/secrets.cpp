#include "devserver/secrets.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace vesper::devserver {
namespace {

constexpr std::size_t nonce_size = 12;
constexpr std::size_t tag_size = 16;

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}
unsigned char* bytes(std::string& text) {
  return reinterpret_cast<unsigned char*>(text.data());
}

}  // namespace

std::string random_bytes(std::size_t size) {
  std::string out(size, '\0');
  if (size != 0 && RAND_bytes(bytes(out), static_cast<int>(size)) != 1) {
    throw std::runtime_error("the random number generator failed");
  }
  return out;
}

std::string new_account_token() {
  static constexpr char hex[] = "0123456789abcdef";
  const std::string raw = random_bytes(32);
  std::string token(64, '0');
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const auto byte = static_cast<unsigned char>(raw[i]);
    token[2 * i] = hex[byte >> 4];
    token[2 * i + 1] = hex[byte & 0xF];
  }
  return token;
}

std::uint32_t new_login_code() {
  constexpr std::uint32_t span = 900'000;
  // Reject the top of the 32-bit range that would make some codes more likely than others.
  constexpr std::uint32_t limit = UINT32_MAX - UINT32_MAX % span;
  for (;;) {
    const std::string raw = random_bytes(4);
    std::uint32_t value = 0;
    for (const char c : raw)
      value = (value << 8) | static_cast<unsigned char>(c);
    if (value < limit) return 100'000 + value % span;
  }
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

TokenSealer::TokenSealer(std::string key) : key_(std::move(key)) {
  if (key_.size() != key_size) throw std::invalid_argument("a sealing key has 32 bytes");
}

std::string TokenSealer::seal(std::string_view secret, std::string_view context) const {
  std::string out = random_bytes(nonce_size);
  out.resize(nonce_size + secret.size() + tag_size);
  CipherContext cipher(EVP_CIPHER_CTX_new());
  int length = 0;
  if (!cipher ||
      EVP_EncryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, bytes(key_), bytes(out)) != 1 ||
      EVP_EncryptUpdate(cipher.get(), nullptr, &length, bytes(context),
                        static_cast<int>(context.size())) != 1 ||
      EVP_EncryptUpdate(cipher.get(), bytes(out) + nonce_size, &length, bytes(secret),
                        static_cast<int>(secret.size())) != 1 ||
      EVP_EncryptFinal_ex(cipher.get(), bytes(out) + nonce_size + length, &length) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_GET_TAG, tag_size,
                          bytes(out) + nonce_size + secret.size()) != 1) {
    throw std::runtime_error("sealing a token failed");
  }
  return out;
}

std::optional<std::string> TokenSealer::open(std::string_view sealed,
                                             std::string_view context) const {
  if (sealed.size() < nonce_size + tag_size) return std::nullopt;
  const std::size_t size = sealed.size() - nonce_size - tag_size;
  std::string secret(size, '\0');
  std::string tag(sealed.substr(nonce_size + size));
  CipherContext cipher(EVP_CIPHER_CTX_new());
  int length = 0;
  if (!cipher ||
      EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_gcm(), nullptr, bytes(key_), bytes(sealed)) !=
          1 ||
      EVP_DecryptUpdate(cipher.get(), nullptr, &length, bytes(context),
                        static_cast<int>(context.size())) != 1 ||
      EVP_DecryptUpdate(cipher.get(), bytes(secret), &length, bytes(sealed) + nonce_size,
                        static_cast<int>(size)) != 1 ||
      EVP_CIPHER_CTX_ctrl(cipher.get(), EVP_CTRL_GCM_SET_TAG, tag_size, bytes(tag)) != 1 ||
      EVP_DecryptFinal_ex(cipher.get(), bytes(secret) + length, &length) != 1) {
    return std::nullopt;
  }
  return secret;
}

}  // namespace vesper::devserver
