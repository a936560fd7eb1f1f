/*
 * Converts between a list of server addresses and the single "|"-separated text kept in AuthUser.
 */
#include "auth/src/types/protocol.hpp"

namespace vesper::auth {

// "a:1||b:2" gives "a:1", "" and "b:2"; an empty text gives one empty address, not an empty list.
std::vector<std::string> split_servers(std::string_view servers) {
  std::vector<std::string> addresses;
  for (;;) {
    const auto bar = servers.find('|');
    addresses.emplace_back(servers.substr(0, bar));
    if (bar == std::string_view::npos) return addresses;
    servers.remove_prefix(bar + 1);
  }
}

std::string join_servers(const std::vector<std::string>& addresses) {
  std::string joined;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i != 0) joined += '|';
    joined += addresses[i];
  }
  return joined;
}

}  // namespace vesper::auth
