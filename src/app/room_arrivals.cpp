/*
 * Keeps one record per server and room and derives from it the unread counts, the read marks and
 * the place to open a room at. Each message passes through arrived, which either counts it as
 * unread or moves the room's mark up; shown then clears the count, moves the mark to the newest id
 * and puts the first unread id aside for take_read. Marks from an earlier run must go in through
 * restore first, because arrived compares history with them.
 */
#include "src/app/room_arrivals.hpp"

#include <algorithm>
#include <limits>

namespace vesper::app {

RoomArrivals::Counts& RoomArrivals::room(const types::ServerAddress& server,
                                         std::string_view roomid) {
  // The end check comes first, since last_ points at no record until the first lookup and after
  // clear. Inserting into a map leaves its iterators valid, so last_ survives new rooms.
  if (last_ != rooms_.end() && last_->first.roomid == roomid && last_->first.server == server) {
    return last_->second;
  }
  auto found = rooms_.find(KeyView{server, roomid});
  if (found == rooms_.end()) {
    found = rooms_.emplace(Key{server, std::string(roomid)}, Counts{}).first;
  }
  last_ = found;
  return found->second;
}

// With a restored mark of 40, history id 39 from someone else is read and 41 is unread. Without a
// restored mark both are read and the mark ends at 41. Live news from others is unread whatever
// its id.
bool RoomArrivals::arrived(const types::ServerAddress& server, std::string_view roomid,
                           std::int64_t id, bool from_others, bool live) {
  auto& counts = room(server, roomid);
  if (live) ++counts.arrived;
  counts.newest = std::max(counts.newest.value_or(id), id);
  // History beyond a mark kept from the last run is what came while the client was away; in a
  // room without one it is what the room held when first seen.
  const bool unread =
      from_others && (live || (counts.kept && counts.read_up_to && id > *counts.read_up_to));
  if (unread) {
    // A room first seen by its news has read what came before it.
    if (!counts.read_up_to) {
      // First news with id 10 sets the mark to 9, so a restart before the room is shown finds 10
      // beyond the mark. The lowest possible id is kept as it is, because subtracting one would
      // overflow.
      counts.read_up_to = id > std::numeric_limits<std::int64_t>::min() ? id - 1 : id;
    }
    if (counts.unread++ == 0) counts.first_unread = id;
  } else if (counts.unread == 0) {
    // The mark moves only while nothing is unread. If 11 is unread and the user's own 12 follows,
    // moving to 12 would make 11 count as read in the next run. Taking the larger id keeps late,
    // older history from pulling the mark back.
    counts.read_up_to = std::max(counts.read_up_to.value_or(id), id);
  }
  return unread;
}

void RoomArrivals::names_user(const types::ServerAddress& server, std::string_view roomid) {
  auto& counts = room(server, roomid);
  if (counts.unread > 0) counts.mentioned = true;
}

void RoomArrivals::shown(std::string_view roomid) {
  for (auto& [key, counts] : rooms_) {
    if (key.roomid != roomid) continue;
    if (counts.unread > 0) {
      const auto kept = read_.find(roomid);
      if (kept == read_.end()) {
        // The entry stays until take_read removes it, so a second call to shown before that does
        // not lose the place. Another server's room of the same id does not replace it; only an
        // earlier id from the same server does.
        read_.emplace(std::string(roomid), FirstUnread{key.server, counts.first_unread});
      } else if (kept->second.server == key.server && counts.first_unread < kept->second.id) {
        kept->second.id = counts.first_unread;
      }
    }
    counts.unread = 0;
    counts.mentioned = false;
    // A room known only from a restored mark has no newest id yet, and its mark stays as restored.
    if (counts.newest) {
      counts.read_up_to = std::max(counts.read_up_to.value_or(*counts.newest), *counts.newest);
    }
  }
}

std::vector<ReadMark> RoomArrivals::read_marks() const {
  std::vector<ReadMark> marks;
  for (const auto& [key, counts] : rooms_) {
    if (counts.read_up_to) marks.push_back({key.server, key.roomid, *counts.read_up_to});
  }
  return marks;
}

void RoomArrivals::restore(const std::vector<ReadMark>& marks) {
  for (const auto& mark : marks) {
    auto& counts = room(mark.server, mark.roomid);
    counts.read_up_to = mark.read_up_to;
    counts.kept = true;
  }
}

std::optional<RoomArrivals::FirstUnread> RoomArrivals::take_read(std::string_view roomid) {
  std::optional<FirstUnread> first;
  const auto found = read_.find(roomid);
  if (found != read_.end()) {
    first = std::move(found->second);
    read_.erase(found);
  }
  // Reached with nothing put aside, this takes the first room of that id in map order that still
  // has unread messages, and leaves its count for shown to clear.
  for (const auto& [key, counts] : rooms_) {
    if (first) break;
    if (key.roomid == roomid && counts.unread > 0)
      first = FirstUnread{key.server, counts.first_unread};
  }
  return first;
}

bool RoomArrivals::mentioned(const types::ServerAddress& server, std::string_view roomid) const {
  const auto found = rooms_.find(KeyView{server, roomid});
  return found != rooms_.end() && found->second.mentioned;
}

std::uint32_t RoomArrivals::unread(const types::ServerAddress& server,
                                   std::string_view roomid) const {
  const auto found = rooms_.find(KeyView{server, roomid});
  return found == rooms_.end() ? 0 : found->second.unread;
}

std::uint32_t RoomArrivals::unread(const types::CServer& server) const {
  // Drawn every frame for each server row in view: only the rooms that got news are looked at, not
  // every room of a server that may have hundreds.
  std::uint32_t sum = 0;
  for (const auto& [key, counts] : rooms_) {
    if (counts.unread == 0 || !server.is_at(key.server)) continue;
    // A record outlives its room's place in the server's list, so rooms no longer listed are left
    // out of the sum; otherwise the server row would show unread messages that no room row
    // accounts for.
    const bool listed =
        std::any_of(server.rooms.begin(), server.rooms.end(),
                    [&](const chat::Room& room) { return room.roomid == key.roomid; });
    if (listed) sum += counts.unread;
  }
  return sum;
}

std::uint64_t RoomArrivals::arrivals(std::string_view roomid) const {
  std::uint64_t sum = 0;
  for (const auto& [key, counts] : rooms_) {
    if (key.roomid == roomid) sum += counts.arrived;
  }
  return sum;
}

}  // namespace vesper::app
