#pragma once
// The message another window asked the message view to show (a search's result): the view scrolls
// to it once it is laid out, and marks it while it stays the one picked.

#include <cstdint>
#include <string>

#include "src/types/server_address.hpp"

namespace vesper::ui::gui {

struct PickedMessage {
  types::ServerAddress address;  // of the server holding it
  std::string server_id;
  std::string roomid;
  std::int64_t message_id = 0;  // 0: none picked
  std::uint32_t position = 0;   // in that server's messages
  bool scroll_pending = false;  // the view has yet to bring it into sight
};

}  // namespace vesper::ui::gui
