#pragma once
// The text messages that arrived in each room while the client was live (its poller had caught up
// with the server's history), for the room list's unread marks and the message view's jump to new
// messages. Kept for the signed-in account's run only; never stored.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "src/types/c_server.hpp"
#include "src/types/server_address.hpp"

namespace vesper::app {

class RoomArrivals {
 public:
  // A live text message `id` in `roomid` of the server at `server`; `from_others`: written by
  // someone other than the signed-in user, so it is unread until the room is shown;
  // `names_user`: its text names the signed-in user.
  void arrived(const types::ServerAddress& server, std::string_view roomid, bool from_others,
               std::int64_t id = 0, bool names_user = false);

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
    std::uint64_t arrived = 0;
    std::uint32_t unread = 0;
    bool mentioned = false;
    std::int64_t first_unread = 0;  // while unread
  };
  std::map<Key, Counts, KeyOrder> rooms_;
  std::map<std::string, FirstUnread, std::less<>> read_;
};

}  // namespace vesper::app
