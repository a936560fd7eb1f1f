#pragma once
// Where the message view stands in each room: a room first shown in the run opens at its newest
// message, or at its first unread one under a rule labelled "New"; a room shown before opens where
// it was left; and a message asked for (show_message) is brought into view and marked for a
// moment. The interface's own memory for the run, never stored.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "src/types/c_server.hpp"
#include "src/types/server_address.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

// A message of a server's room, by its id.
struct MessageRef {
  types::ServerAddress server;
  std::int64_t id = 0;
  bool is(const types::CServer& at, std::int64_t message_id) const {
    return message_id == id && at.is_at(server);
  }
};

struct MessagePlaces {
  using Clock = std::chrono::steady_clock;
  // How long a message asked for keeps its band, fading.
  static constexpr std::chrono::milliseconds mark_time{2000};

  struct Place {
    float offset = 0;
    bool at_end = true;
  };
  std::string room;  // shown in the last frame
  int frames_shown = 0;
  std::unordered_map<std::string, Place, TextHash, std::equal_to<>> places;

  // What the view still has to do once the room's layout reaches it.
  bool to_end = false;
  std::optional<Place> restore;
  struct Target {
    std::string roomid;
    MessageRef message;
    bool first_unread = false;  // else asked for: centred and marked
  };
  std::optional<Target> target;

  std::optional<MessageRef> new_rule;      // the first unread message of the room shown
  std::optional<std::size_t> new_rule_at;  // its place in the listed messages, where known
  std::optional<MessageRef> marked;
  Clock::time_point marked_at;

  // How much of the marked message's moment is left at `now`, from 1 to 0.
  float mark_left(Clock::time_point now) const;
};

}  // namespace vesper::ui::gui
