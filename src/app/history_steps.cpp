// The frame step's part in the message cache of Fast history: opening the account's cache as
// soon as the saved login is known (so that reading it overlaps signing in), showing each server's
// cached history once the server is listed, and telling the cache what the account no longer has.

#include <algorithm>
#include <set>

#include "shared/log.hpp"
#include "src/app/debug_form.hpp"
#include "src/app/vesper_app.hpp"

namespace vesper::app {
namespace {

HistoryServerKey key_of(const CServer& server) {
  return {server.address(), server.server_id};
}

}  // namespace

void VesperApp::open_history_cache() {
  if (!preferences.fast_history || history_folder.empty() || !saved_login_present()) return;
  auto account = *saved_auth_address + '\n' + *saved_username;
  if (history_cache_ && history_account_ == account) return;
  // Another account signed in without the last one logging out: its cache stays for its return.
  for (const auto& poller : event_pollers)
    poller.history.revoke();
  history_account_ = std::move(account);
  cached_history_.reset();
  history_cache_.emplace(runtime.executor,
                         history_file(history_folder, *saved_auth_address, *saved_username),
                         ++history_caches_opened_, cached_history_channel.sender);
}

void VesperApp::on_cached_history(CachedHistory history) {
  // A read of a cache since closed (the account logged out meanwhile) is no longer this view's.
  if (!history_cache_ || history.generation != history_cache_->generation()) return;
  std::size_t messages = 0;
  for (const auto& server : history.servers)
    messages += server.messages.size();
  log_->info("The message cache holds {} messages of {} servers", messages, history.servers.size());
  cached_history_ = std::move(history);
}

bool VesperApp::history_start(CServer& server, std::int64_t& position, HistorySink& sink) {
  position = 0;
  if (!preferences.fast_history || !history_cache_) return true;
  if (!cached_history_) return false;  // being read: the poller would fetch it all again
  auto key = key_of(server);
  sink = history_cache_->sink(key);
  auto& held = cached_history_->servers;
  const auto found = std::find_if(held.begin(), held.end(), [&](const ServerHistory& history) {
    return history.server == key;
  });
  if (found == held.end()) return true;
  position = found->position;
  show_cached_history(server, std::move(*found));
  held.erase(found);
  return true;
}

// Only the rooms of the server's latest rooms answer are shown; the messages of any other room
// belong to a room deleted meanwhile, and go.
void VesperApp::show_cached_history(CServer& server, ServerHistory history) {
  // Once the history is in the view: what it added is history for the unread marks, and the
  // moment is logged, since a start from the cache is measured to it.
  const std::size_t held = server.messages.size();
  const auto history_shown = [&] {
    for (std::size_t at = held; at < server.messages.size(); ++at)
      message_arrived(server, server.messages[at], false);
    log_->info("Showing {} cached messages of the server at {}", server.messages.size(),
               debug_form(server.address().text()));
  };
  std::set<std::string, std::less<>> listed;
  for (const auto& room : server.rooms)
    listed.insert(room.roomid);
  const bool all_listed =
      std::all_of(history.roomids.begin(), history.roomids.end(),
                  [&](const std::string& roomid) { return listed.contains(roomid); });
  if (server.messages.empty() && all_listed && !history.messages.empty()) {
    // The usual case: taken whole, as append_message_once would have built it.
    server.highest_message_id = history.messages.back().id;
    server.messages = std::move(history.messages);
    server.text_index = std::move(history.text_index);
    server.relations = std::move(history.relations);
    history_shown();
    return;
  }
  std::set<std::string, std::less<>> unlisted;
  server.messages.reserve(server.messages.size() + history.messages.size());
  for (const auto& message : history.messages) {
    if (!listed.contains(message.room.roomid)) {
      unlisted.insert(message.room.roomid);
      continue;
    }
    append_message_once(server, message);
  }
  for (const auto& roomid : unlisted)
    history_cache_->forget_room(history.server, roomid);
  history_shown();
}

void VesperApp::forget_history() {
  for (const auto& poller : event_pollers)
    poller.history.revoke();
  if (history_cache_) history_cache_->delete_files();
  history_cache_.reset();
  history_account_.clear();
  cached_history_.reset();
}

void VesperApp::forget_server_history(const LeftServer& server) {
  if (!history_cache_) return;
  const HistoryServerKey key{{server.domain, server.port}, server.server_id};
  history_cache_->forget_server(key);
  if (cached_history_) {
    std::erase_if(cached_history_->servers,
                  [&](const ServerHistory& history) { return history.server == key; });
  }
}

void VesperApp::history_rooms_changed(const CServer& server,
                                      const std::vector<chat::Room>& before) {
  if (!history_cache_) return;
  for (const auto& room : before) {
    const bool kept = std::any_of(server.rooms.begin(), server.rooms.end(),
                                  [&](const chat::Room& now) { return now.roomid == room.roomid; });
    if (!kept) history_cache_->forget_room(key_of(server), room.roomid);
  }
}

void VesperApp::history_rooms_deleted(const EventBatch& batch) {
  if (!history_cache_) return;
  for (const auto& [index, event] : batch.events) {
    const auto* deleted = std::get_if<chat::events::DeleteRoom>(&event);
    if (deleted) {
      history_cache_->forget_room({batch.address, batch.server_id}, deleted->roomid);
    }
  }
}

}  // namespace vesper::app
