#pragma once
// The text messages that arrived in each room, for the room list's unread marks and the message
// view's jump to new messages, and each room's read mark: the id of the newest message read there,
// which is kept across runs (src/app/read_marks.hpp), so that what came while the client was away
// is unread at the next start too.
//
// A room's history, as a first fetch, a catch-up or the cache brings it, counts as unread beyond a
// mark kept from the last run, and as read in a room without one (seen for the first time). News
// (what arrives while the client is live) by someone else is unread until the room is shown.
// What was unread when a room was shown is kept for the message view, which opens the room there.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "src/app/read_marks.hpp"
#include "src/types/c_server.hpp"
#include "src/types/server_address.hpp"

namespace vesper::app {

class RoomArrivals {
 public:
  RoomArrivals() = default;
  RoomArrivals(const RoomArrivals&) = delete;  // it points into its own map
  RoomArrivals& operator=(const RoomArrivals&) = delete;

  // A text message with `id` appended in `roomid` of the server at `server`; `from_others`:
  // written by someone other than the signed-in user; `live`: news rather than history. True when
  // it counts as unread.
  bool arrived(const types::ServerAddress& server, std::string_view roomid, std::int64_t id,
               bool from_others, bool live);
  // The last message counted unread in that room names the signed-in user. (Told apart from
  // arrived so that only unread texts are searched for the name.)
  void names_user(const types::ServerAddress& server, std::string_view roomid);

  // The rooms of this id are in the message view (it lists the room of every server): their
  // messages are read. What was unread in them is kept for take_read.
  void shown(std::string_view roomid);

  // The first message unread in a room of this id, for the message view to open the room at: of
  // those shown made read since the last call (the earliest of one server's), taken once, or else
  // of those unread still (a room selected in this frame is shown in the next). None when nothing
  // was unread.
  struct FirstUnread {
    types::ServerAddress server;
    std::int64_t id = 0;
  };
  std::optional<FirstUnread> take_read(std::string_view roomid);

  // Each room's mark, to keep; and the kept marks, before any message of the account arrives.
  std::vector<ReadMark> read_marks() const;
  void restore(const std::vector<ReadMark>& marks);

  // Messages by others since the room was last shown.
  std::uint32_t unread(const types::ServerAddress& server, std::string_view roomid) const;
  // Whether one of those names the signed-in user.
  bool mentioned(const types::ServerAddress& server, std::string_view roomid) const;
  // The same summed over the server's rooms.
  std::uint32_t unread(const types::CServer& server) const;

  // Every live text message of the rooms of this id so far, the user's own included; it only
  // grows, so the message view can tell how many came since it last saw the end.
  std::uint64_t arrivals(std::string_view roomid) const;

  void clear() {
    rooms_.clear();
    last_ = rooms_.end();
    read_.clear();
  }

 private:
  struct Key {
    types::ServerAddress server;
    std::string roomid;
  };
  // Looked up every frame for each row in view, so without building a key.
  struct KeyView {
    const types::ServerAddress& server;
    std::string_view roomid;
  };
  struct KeyOrder {
    using is_transparent = void;
    static KeyView view(const Key& key) { return {key.server, key.roomid}; }
    static KeyView view(const KeyView& key) { return key; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      const KeyView x = view(a), y = view(b);
      return std::tie(x.server, x.roomid) < std::tie(y.server, y.roomid);
    }
  };
  struct Counts {
    std::uint64_t arrived = 0;  // live ones
    std::uint32_t unread = 0;
    std::optional<std::int64_t> read_up_to;  // absent: the room is not seen yet
    bool kept = false;                       // the mark came from the last run
    std::optional<std::int64_t> newest;
    bool mentioned = false;
    std::int64_t first_unread = 0;  // while unread
  };
  using Rooms = std::map<Key, Counts, KeyOrder>;
  Counts& room(const types::ServerAddress& server, std::string_view roomid);

  Rooms rooms_;
  // The room of the last arrival: a history comes room after room, so most lookups are this one.
  Rooms::iterator last_ = rooms_.end();
  std::map<std::string, FirstUnread, std::less<>> read_;
};

}  // namespace vesper::app
