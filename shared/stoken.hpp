#pragma once
// The server token: what the client shows a chat server instead of its account token. It binds the
// token to one server identity, one host name as written and one port.

#include <cstdint>
#include <string>
#include <string_view>

namespace vesper {

// Lowercase hexadecimal SHA3-256 of token, server_id, domain and the decimal port, concatenated
// with no separator; always 64 characters.
std::string stoken(std::string_view token, std::string_view server_id, std::string_view domain,
                   std::uint16_t port);

// Lowercase hexadecimal SHA3-256 of arbitrary bytes.
std::string sha3_256_hex(std::string_view bytes);

}  // namespace vesper
