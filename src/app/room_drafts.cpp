#include "src/app/room_drafts.hpp"

#include <utility>

namespace vesper::app {

void RoomDrafts::follow(const std::string& server_id, const std::string& roomid, std::string& text,
                        bool enabled) {
  if (!enabled) {
    clear();
    return;
  }
  // Asked every frame: the usual answer is that nothing moved, found without copying a name.
  if (current_ && current_->server_id == server_id && current_->roomid == roomid) return;
  Place now{server_id, roomid};
  if (!current_) {
    // Turned on: the text in the composer is the selected room's.
    current_ = std::move(now);
    return;
  }
  if (text.empty()) {
    drafts_.erase(*current_);
  } else {
    drafts_[*current_] = std::move(text);
  }
  const auto kept = drafts_.find(now);
  if (kept == drafts_.end()) {
    text.clear();
  } else {
    text = std::move(kept->second);
    drafts_.erase(kept);
  }
  current_ = std::move(now);
}

void RoomDrafts::clear() {
  drafts_.clear();
  current_.reset();
}

}  // namespace vesper::app
