#include "src/ui/gui/message_layout.hpp"

#include <algorithm>
#include <optional>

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
  const bool local = layout.form.local_time;
  // The day of the message before, carried along so each message's date is worked out once.
  std::optional<LocalDate> day_before;
  if (local && !layout.lines_up_to.empty()) {
    day_before = to_local(messages[index.positions[layout.lines_up_to.size() - 1]].timestamp).date;
  }
  while (layout.lines_up_to.size() < index.positions.size() && budget > 0) {
    const std::size_t i = layout.lines_up_to.size();
    const chat::Message& message = messages[index.positions[i]];
    if (local) {
      const LocalTime time = to_local(message.timestamp);
      const bool starts_day = !day_before || time.date != *day_before;
      if (starts_day) layout.day_starts.push_back(static_cast<std::uint32_t>(i));
      const chat::Message* before = i == 0 ? nullptr : &messages[index.positions[i - 1]];
      const std::string_view text =
          format_listed_head(message, before, starts_day, time, layout.form, line);
      line += text;
      day_before = time.date;
    } else {
      format_message_line(message, line);
    }
    total += static_cast<std::uint32_t>(wrapped_line_count(line, layout.width));
    layout.lines_up_to.push_back(total);
    layout.last_id = message.id;
    --budget;
  }
  if (layout.lines_up_to.size() == index.positions.size()) layout.finished = true;
  return layout.finished && layout.lines_up_to.size() == index.positions.size();
}

}  // namespace

// Appended messages are laid out alone. For another width (or text size, or form) a complete layout
// stays shown while its successor is made, and takes its place once done; while a panel edge is
// dragged the successor starts again every frame, so a large room keeps its old layout until the
// drag ends.
bool lay_out(RoomLayout& room, const types::TextMessageIndex::Room& index,
             const std::vector<chat::Message>& messages, float width, float line_height,
             LineForm form, std::size_t& budget, std::string& line) {
  const auto fresh = [&] {
    MessageLayout layout;
    layout.width = width;
    layout.line_height = line_height;
    layout.form = form;
    return layout;
  };
  const auto fits = [&](const MessageLayout& layout) {
    return layout.width == width && layout.line_height == line_height && layout.form == form;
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
    shown = fresh();
    room.next = {};
    return extend(shown, index, messages, budget, line);
  }
  // Messages appended since the shown layout was finished still join it.
  extend(shown, index, messages, budget, line);
  if (!fits(room.next)) room.next = fresh();
  if (!extend(room.next, index, messages, budget, line)) return false;
  shown = std::move(room.next);
  room.next = {};
  return true;
}

std::uint32_t MessageLayout::days_before(std::size_t i) const {
  return static_cast<std::uint32_t>(std::lower_bound(day_starts.begin(), day_starts.end(), i) -
                                    day_starts.begin());
}

bool MessageLayout::starts_day(std::size_t i) const {
  return std::binary_search(day_starts.begin(), day_starts.end(), i);
}

ListedHead listed_head(const MessageLayout& layout, const types::TextMessageIndex::Room& index,
                       const std::vector<chat::Message>& messages, std::size_t i,
                       std::string& line) {
  const chat::Message& message = messages[index.positions[i]];
  if (!layout.form.local_time) return {format_message_head(message, line), false, {}};
  const LocalTime time = to_local(message.timestamp);
  const bool starts_day = layout.starts_day(i);
  const chat::Message* before = i == 0 ? nullptr : &messages[index.positions[i - 1]];
  return {format_listed_head(message, before, starts_day, time, layout.form, line), starts_day,
          time};
}

}  // namespace vesper::ui::gui
