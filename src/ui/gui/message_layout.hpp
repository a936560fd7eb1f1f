#pragma once
// How the message view laid out each room's messages: the lines each takes wrapped at one width,
// kept between frames so that appended messages are laid out alone and a long history is laid out
// a part per frame. The interface's own memory, kept by server (its address and id) and room, and
// dropped when either goes.

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/types/c_server.hpp"
#include "src/types/server_address.hpp"
#include "src/ui/context.hpp"
#include "src/ui/gui/message_heads.hpp"
#include "src/ui/gui/related_lines.hpp"

namespace vesper::ui::gui {

// One room's messages wrapped at one width and text size, headed in one form.
struct MessageLayout {
  float width = -1;
  float line_height = 0;
  LineForm form;
  std::vector<std::uint32_t> lines_up_to;  // lines of messages 0..i together
  std::vector<std::uint32_t> day_starts;   // the messages a day separator goes above, in order
  bool finished = false;     // every message was laid out once; later ones are appended
  std::int64_t last_id = 0;  // of the last message laid out, to tell its list from a replacement
  std::uint32_t last_position = 0;  // of that message in the server's messages
  bool with_relations = false;      // laid out for a listing with replies, edits and reactions
  std::uint64_t revision = 0;       // of that listing's room, whose later changes it takes in
  std::uint32_t total_lines() const { return lines_up_to.empty() ? 0 : lines_up_to.back(); }
  // How many of messages 0..i-1 have a day separator above them.
  std::uint32_t days_before(std::size_t i) const;
  bool starts_day(std::size_t i) const;
};

struct RoomLayout {
  MessageLayout shown;
  MessageLayout next;  // being made for another width over a few frames, while `shown` is shown
};

class MessageLayouts {
 public:
  // The layout of the room's messages on the server; empty the first time.
  RoomLayout& of(const types::CServer& server, std::string_view roomid);

  // Drops the layouts of servers no longer listed and of rooms their servers no longer have; the
  // room in view keeps its own while it is shown, listed or not.
  void keep_only(const std::optional<std::vector<types::CServer>>& servers,
                 std::string_view room_in_view);

  // Forgets every layout, as a first look at each room would find it.
  void clear() { servers_.clear(); }

  // How many rooms have a layout kept.
  std::size_t rooms() const;

 private:
  struct ServerLayouts {
    types::ServerAddress address;
    std::string server_id;
    std::unordered_map<std::string, RoomLayout, TextHash, std::equal_to<>> rooms;
    bool is(const types::CServer& server) const {
      return server.is_at(address) && server.server_id == server_id;
    }
  };
  // A few, searched in turn; a list, so that a room's layout stays where it is while others join.
  std::list<ServerLayouts> servers_;
};

// Brings the room's layout towards the width, line height and form, laying out at most `budget`
// more messages (taken from it); `line` is room to write each message's line in. False while work
// is left for the next frames.
bool lay_out(RoomLayout& room, const MessageListing& listing, const types::HeldMessages& messages,
             float width, float line_height, LineForm form, std::size_t& budget, std::string& line);

// The head of the layout's message `i` as it was laid out, in `line`, and the text after it.
struct ListedHead {
  std::string_view text;
  bool starts_day = false;  // a day separator goes above it, for `time`'s date
  LocalTime time;           // local; only for the local form
};
ListedHead listed_head(const MessageLayout& layout, const MessageListing& listing,
                       const types::HeldMessages& messages, std::size_t i, std::string& line);

}  // namespace vesper::ui::gui
