#pragma once
// How a message's author is named wherever the client shows one (the message view, its quotes,
// the desktop's notices): the user id ("@name:host") up to its first ":".

#include <string_view>

namespace vesper::types {

// The part of a user id before its first ":"; the whole id when it has none.
inline std::string_view author_name(std::string_view userid) {
  return userid.substr(0, userid.find(':'));
}

}  // namespace vesper::types
