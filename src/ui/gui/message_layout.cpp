#include "src/ui/gui/message_layout.hpp"

#include <algorithm>
#include <optional>

#include "src/ui/gui/message_line.hpp"
#include "src/ui/layout.hpp"
#include "src/ui/message_label.hpp"

namespace vesper::ui::gui {

RoomLayout& MessageLayouts::of(const types::CServer& server, std::string_view roomid) {
  auto held = std::find_if(servers_.begin(), servers_.end(),
                           [&](const ServerLayouts& s) { return s.is(server); });
  if (held == servers_.end()) {
    held = servers_.insert(servers_.end(), ServerLayouts{server.address(), server.server_id, {}});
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

// The message listed just above the i-th; none for the first.
std::optional<types::MessageView> listed_before(const types::HeldMessages& messages,
                                                const std::vector<std::uint32_t>& positions,
                                                std::size_t i) {
  if (i == 0) return std::nullopt;
  return messages[positions[i - 1]];
}

// The lines a listed message takes: its shown text wrapped beside its head (already in `line`),
// and the lines above and below it.
std::uint32_t lines_of(const MessageListing& listing, const types::HeldMessages& messages,
                       std::uint32_t position, std::string_view stored, float width,
                       std::string& line) {
  return static_cast<std::uint32_t>(
      message_row_count(line, shown_text(listing, messages, position, stored), width) +
      related_line_count(listing, messages, position));
}

MessageLayout fresh(float width, float line_height, LineForm form, const MessageListing& listing) {
  MessageLayout layout;
  layout.width = width;
  layout.line_height = line_height;
  layout.form = form;
  layout.with_relations = listing.relations != nullptr;
  layout.revision = listing.revision();
  return layout;
}

// Lays out up to `budget` more of the room's messages into `layout`; true once all are.
bool extend(MessageLayout& layout, const MessageListing& listing,
            const types::HeldMessages& messages, std::size_t& budget, std::string& line) {
  const auto& positions = *listing.positions;
  std::uint32_t total = layout.total_lines();
  const bool local = layout.form.local_time;
  // The day of the message before, carried along so each message's date is worked out once.
  std::optional<LocalDate> day_before;
  if (local && !layout.lines_up_to.empty()) {
    day_before = to_local(messages[positions[layout.lines_up_to.size() - 1]].timestamp).date;
  }
  while (layout.lines_up_to.size() < positions.size() && budget > 0) {
    const std::size_t i = layout.lines_up_to.size();
    const std::uint32_t position = positions[i];
    const types::MessageView message = messages[position];
    std::string_view stored;
    if (local) {
      const LocalTime time = to_local(message.timestamp);
      const bool starts_day = !day_before || time.date != *day_before;
      if (starts_day) layout.day_starts.push_back(static_cast<std::uint32_t>(i));
      const auto before = listed_before(messages, positions, i);
      stored = format_listed_head(message, before ? &*before : nullptr, starts_day, time,
                                  layout.form, line);
      day_before = time.date;
    } else {
      stored = format_message_head(message, line);
    }
    total += lines_of(listing, messages, position, stored, layout.width, line);
    layout.lines_up_to.push_back(total);
    layout.last_id = message.id;
    layout.last_position = position;
    --budget;
  }
  if (layout.lines_up_to.size() == positions.size()) layout.finished = true;
  return layout.finished && layout.lines_up_to.size() == positions.size();
}

// Takes in what edits, reactions and redactions changed since the layout was made: a message
// edited is wrapped again and one withdrawn leaves, the others keep their lines, so a room of any
// length catches up at the cost of the changes alone. With local times a withdrawn message also
// changes the heads and day separators after it, so such a layout is made afresh instead.
void catch_up(MessageLayout& layout, const MessageListing& listing,
              const types::HeldMessages& messages, std::string& line) {
  const auto* room = listing.room;
  if (!room || layout.revision == room->revision) return;
  const auto start_afresh = [&] {
    layout = fresh(layout.width, layout.line_height, layout.form, listing);
  };
  if (layout.revision > room->revision || layout.revision < room->oldest_patchable()) {
    start_afresh();
    return;
  }
  auto& lines = layout.lines_up_to;
  const std::size_t first = static_cast<std::size_t>(layout.revision - room->oldest_patchable());
  if (layout.form.local_time) {
    for (std::size_t c = first; c < room->changes.size(); ++c) {
      const auto& change = room->changes[c];
      if (change.index < lines.size() &&
          change.kind == types::MessageRelations::Change::Kind::removed) {
        start_afresh();
        return;
      }
    }
  }
  for (std::size_t c = first; c < room->changes.size(); ++c) {
    const auto& change = room->changes[c];
    if (change.index >= lines.size()) continue;  // not laid out yet
    const std::uint32_t before = change.index == 0 ? 0 : lines[change.index - 1];
    const std::uint32_t was = lines[change.index] - before;
    std::uint32_t now = 0;
    if (change.kind == types::MessageRelations::Change::Kind::removed) {
      lines.erase(lines.begin() + change.index);
    } else {
      const ListedHead head = listed_head(layout, listing, messages, change.index, line);
      now = lines_of(listing, messages, change.position, head.text, layout.width, line);
    }
    for (std::size_t i = change.index; i < lines.size(); ++i)
      lines[i] = lines[i] - was + now;
  }
  layout.revision = room->revision;
  if (!lines.empty()) {
    layout.last_position = (*listing.positions)[lines.size() - 1];
    layout.last_id = messages[layout.last_position].id;
  }
}

}  // namespace

// Appended messages are laid out alone. For another width (or text size, or form) a complete layout
// stays shown while its successor is made, and takes its place once done; while a panel edge is
// dragged the successor starts again every frame, so a large room keeps its old layout until the
// drag ends.
bool lay_out(RoomLayout& room, const MessageListing& listing, const types::HeldMessages& messages,
             float width, float line_height, LineForm form, std::size_t& budget,
             std::string& line) {
  const auto& positions = *listing.positions;
  const auto fits = [&](const MessageLayout& layout) {
    return layout.width == width && layout.line_height == line_height && layout.form == form;
  };
  // Messages are only ever appended to a server's list, and stay where they are, so a layout whose
  // last message is not where it was was made for a list since replaced.
  const auto same_list = [&](const MessageLayout& layout) {
    if (layout.with_relations != (listing.relations != nullptr)) return false;
    return layout.lines_up_to.empty() || (layout.last_position < messages.size() &&
                                          messages[layout.last_position].id == layout.last_id);
  };
  const auto made_for_this_list = [&](const MessageLayout& layout) {
    const std::size_t count = layout.lines_up_to.size();
    return count == 0 ||
           (count <= positions.size() && positions[count - 1] == layout.last_position);
  };
  auto& shown = room.shown;
  for (auto* layout : {&shown, &room.next}) {
    if (!same_list(*layout)) *layout = {};
    catch_up(*layout, listing, messages, line);
    if (!made_for_this_list(*layout)) *layout = {};
  }
  if (fits(shown)) {
    room.next = {};
    return extend(shown, listing, messages, budget, line);
  }
  if (!shown.finished) {
    // Nothing worth keeping on screen: lay out afresh where it is shown, a part per frame.
    shown = fresh(width, line_height, form, listing);
    room.next = {};
    return extend(shown, listing, messages, budget, line);
  }
  // Messages appended since the shown layout was finished still join it.
  extend(shown, listing, messages, budget, line);
  if (!fits(room.next)) room.next = fresh(width, line_height, form, listing);
  if (!extend(room.next, listing, messages, budget, line)) return false;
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

ListedHead listed_head(const MessageLayout& layout, const MessageListing& listing,
                       const types::HeldMessages& messages, std::size_t i, std::string& line) {
  const auto& positions = *listing.positions;
  const types::MessageView message = messages[positions[i]];
  if (!layout.form.local_time) return {format_message_head(message, line), false, {}};
  const LocalTime time = to_local(message.timestamp);
  const bool starts_day = layout.starts_day(i);
  const auto before = listed_before(messages, positions, i);
  return {
      format_listed_head(message, before ? &*before : nullptr, starts_day, time, layout.form, line),
      starts_day, time};
}

}  // namespace vesper::ui::gui
