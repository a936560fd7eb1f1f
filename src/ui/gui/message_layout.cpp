#include "src/ui/gui/message_layout.hpp"

#include <algorithm>

#include "src/ui/gui/message_line.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui::gui {

RoomLayout& MessageLayouts::of(const types::CServer& server, std::string_view roomid) {
  auto held = std::find_if(servers_.begin(), servers_.end(),
                           [&](const ServerLayouts& s) { return s.is(server); });
  if (held == servers_.end()) {
    held = servers_.insert(servers_.end(),
                           ServerLayouts{server.domain, server.port, server.server_id, {}});
  }
  auto room = held->rooms.find(roomid);
  if (room == held->rooms.end()) room = held->rooms.emplace(roomid, RoomLayout{}).first;
  return room->second;
}

void MessageLayouts::keep_only(const std::optional<std::vector<types::CServer>>& servers,
                               std::string_view room_in_view) {
  std::erase_if(servers_, [&](ServerLayouts& held) {
    if (!servers) return true;
    const auto server = std::find_if(servers->begin(), servers->end(),
                                     [&](const types::CServer& s) { return held.is(s); });
    if (server == servers->end()) return true;
    std::erase_if(held.rooms, [&](const auto& entry) {
      if (entry.first == room_in_view) return false;
      return std::none_of(server->rooms.begin(), server->rooms.end(),
                          [&](const chat::Room& room) { return room.roomid == entry.first; });
    });
    return false;
  });
}

std::size_t MessageLayouts::rooms() const {
  std::size_t count = 0;
  for (const auto& server : servers_)
    count += server.rooms.size();
  return count;
}

namespace {

// Lays out up to `budget` more of the room's messages into `layout`; true once all are.
bool extend(MessageLayout& layout, const types::TextMessageIndex::Room& index,
            const std::vector<chat::Message>& messages, std::size_t& budget, std::string& line) {
  std::uint32_t total = layout.total_lines();
  while (layout.lines_up_to.size() < index.positions.size() && budget > 0) {
    const chat::Message& message = messages[index.positions[layout.lines_up_to.size()]];
    format_message_line(message, line);
    total += static_cast<std::uint32_t>(wrapped_line_count(line, layout.width));
    layout.lines_up_to.push_back(total);
    layout.last_id = message.id;
    --budget;
  }
  if (layout.lines_up_to.size() == index.positions.size()) layout.finished = true;
  return layout.finished && layout.lines_up_to.size() == index.positions.size();
}

}  // namespace

// Appended messages are laid out alone. For another width (or text size) a complete layout stays
// shown while its successor is made, and takes its place once done; while a panel edge is dragged
// the successor starts again every frame, so a large room keeps its old layout until the drag
// ends.
bool lay_out(RoomLayout& room, const types::TextMessageIndex::Room& index,
             const std::vector<chat::Message>& messages, float width, float line_height,
             std::size_t& budget, std::string& line) {
  const auto fits = [&](const MessageLayout& layout) {
    return layout.width == width && layout.line_height == line_height;
  };
  // Messages are only ever appended to a server's list, so a layout whose last message is not
  // where it was was made for a list since replaced.
  const auto made_for_this_list = [&](const MessageLayout& layout) {
    const std::size_t count = layout.lines_up_to.size();
    return count == 0 || (count <= index.positions.size() &&
                          messages[index.positions[count - 1]].id == layout.last_id);
  };
  auto& shown = room.shown;
  if (!made_for_this_list(shown)) shown = {};
  if (!made_for_this_list(room.next)) room.next = {};
  if (fits(shown)) {
    room.next = {};
    return extend(shown, index, messages, budget, line);
  }
  if (!shown.finished) {
    // Nothing worth keeping on screen: lay out afresh where it is shown, a part per frame.
    shown = {width, line_height, {}, false, 0};
    room.next = {};
    return extend(shown, index, messages, budget, line);
  }
  // Messages appended since the shown layout was finished still join it.
  extend(shown, index, messages, budget, line);
  if (!fits(room.next)) room.next = {width, line_height, {}, false, 0};
  if (!extend(room.next, index, messages, budget, line)) return false;
  shown = std::move(room.next);
  room.next = {};
  return true;
}

}  // namespace vesper::ui::gui
