#pragma once
// The unsent text of each room, with "Keep a draft per room" on: when the selection moves to
// another room, the composer's text is put away under the room it was written in and the new
// room's own comes back. Kept for the run only, and for the signed-in account.

#include <map>
#include <optional>
#include <string>
#include <tuple>

namespace vesper::app {

class RoomDrafts {
 public:
  // Each frame, with the selection and the composer's text: swaps the text when the selection has
  // moved since the last call. Turned off, every draft goes and the text stays as it is, one for
  // every room.
  void follow(const std::string& server_id, const std::string& roomid, std::string& text,
              bool enabled);
  void clear();

 private:
  // A message goes to the room of this id on every server of the selected id, so that is where a
  // draft belongs.
  struct Place {
    std::string server_id;
    std::string roomid;
    bool operator<(const Place& other) const {
      return std::tie(server_id, roomid) < std::tie(other.server_id, other.roomid);
    }
  };
  std::map<Place, std::string> drafts_;
  std::optional<Place> current_;  // where the composer's text belongs
};

}  // namespace vesper::app
