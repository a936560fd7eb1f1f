#pragma once
// The unread marks kept across runs: for each room the account has seen, the id of the newest
// message read there. Kept in the window shell's store per account, under a key of its own (never
// "app", whose form older and newer versions rely on), written with every save and removed with
// Logout and Delete Account.
//
// Stored text form: "version=1", then one line per room: the message id in decimal, the port, the
// server's domain and the roomid, separated by tabs; in the domain and the roomid a backslash, a
// tab, a line feed and a carriage return are written as "\\", "\t", "\n" and "\r".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/types/server_address.hpp"

namespace vesper::app {

struct ReadMark {
  types::ServerAddress server;
  std::string roomid;
  std::int64_t read_up_to = 0;  // the id of the newest message read in the room
  bool operator==(const ReadMark&) const = default;
};

// The store key of an account's marks.
std::string read_marks_key(std::string_view auth_address, std::string_view username);
// Whether a store key is one of read_marks_key's.
bool is_read_marks_key(std::string_view key);

std::string write_read_marks(const std::vector<ReadMark>& marks);
// Nothing for a text that does not fit the form as a whole.
std::optional<std::vector<ReadMark>> read_read_marks(std::string_view text);

}  // namespace vesper::app
