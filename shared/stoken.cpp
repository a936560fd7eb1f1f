#include "shared/stoken.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>

namespace vesper {

std::string sha3_256_hex(std::string_view bytes) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  // With a built-in digest and memory for the result, EVP_Digest fails only when the library
  // cannot allocate; there is no sensible token to return then.
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha3_256(), nullptr) !=
          1 ||
      length != digest.size()) {
    std::abort();
  }
  static constexpr char hex[] = "0123456789abcdef";
  std::string out(64, '0');
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = hex[digest[i] >> 4];
    out[2 * i + 1] = hex[digest[i] & 0xF];
  }
  return out;
}

std::string stoken(std::string_view token, std::string_view server_id, std::string_view domain,
                   std::uint16_t port) {
  std::string text;
  text.reserve(token.size() + server_id.size() + domain.size() + 5);
  text.append(token).append(server_id).append(domain).append(std::to_string(port));
  return sha3_256_hex(text);
}

}  // namespace vesper
