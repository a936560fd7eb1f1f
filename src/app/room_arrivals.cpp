#include "src/app/room_arrivals.hpp"

#include <algorithm>

namespace vesper::app {

void RoomArrivals::arrived(const types::ServerAddress& server, std::string_view roomid,
                           bool from_others, std::int64_t id, bool names_user) {
  auto found = rooms_.find(KeyView{server, roomid});
  if (found == rooms_.end()) {
    found = rooms_.emplace(Key{server, std::string(roomid)}, Counts{}).first;
  }
  auto& counts = found->second;
  ++counts.arrived;
  if (!from_others) return;
  if (counts.unread++ == 0) counts.first_unread = id;
  if (names_user) counts.mentioned = true;
}

// Called in every frame: only a room with something unread is touched.
void RoomArrivals::shown(std::string_view roomid) {
  for (auto& [key, counts] : rooms_) {
    if (key.roomid != roomid || counts.unread == 0) continue;
    const auto kept = read_.find(roomid);
    if (kept == read_.end()) {
      read_.emplace(std::string(roomid), FirstUnread{key.server, counts.first_unread});
    } else if (kept->second.server == key.server && counts.first_unread < kept->second.id) {
      kept->second.id = counts.first_unread;
    }
    counts.unread = 0;
    counts.mentioned = false;
  }
}

std::optional<RoomArrivals::FirstUnread> RoomArrivals::take_read(std::string_view roomid) {
  std::optional<FirstUnread> first;
  const auto found = read_.find(roomid);
  if (found != read_.end()) {
    first = std::move(found->second);
    read_.erase(found);
  }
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
