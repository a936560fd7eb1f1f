#include "src/app/room_arrivals.hpp"

#include <algorithm>

namespace vesper::app {

void RoomArrivals::arrived(const types::ServerAddress& server, std::string_view roomid,
                           bool from_others) {
  auto found = rooms_.find(KeyView{server, roomid});
  if (found == rooms_.end()) {
    found = rooms_.emplace(Key{server, std::string(roomid)}, Counts{}).first;
  }
  auto& counts = found->second;
  ++counts.arrived;
  if (from_others) ++counts.unread;
}

void RoomArrivals::shown(std::string_view roomid) {
  for (auto& [key, counts] : rooms_) {
    if (key.roomid == roomid) counts.unread = 0;
  }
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
