#pragma once
// CUser: the signed-in user as the authentication server last described it.

#include <cstdint>
#include <string>
#include <vector>

namespace vesper::types {

struct CUser {
  std::int64_t id = 0;         // the account number
  std::string auth_address{};  // the authentication server signed in at: host, ":", port
  std::string username{};      // as the authentication server spells it
  std::string email{};
  std::vector<std::string> server_addresses{};  // joined chat servers in the server's order; may
                                                // hold empty entries
  std::string token{};  // the account token; never shown (the debug form masks it)
  bool operator==(const CUser&) const = default;
};

}  // namespace vesper::types
