/*
 * Carries the client's state across runs and accounts. Construction restores preferences, unread
 * marks and the saved login from the store, save writes them back, and forget_account empties what
 * belongs to the account. The marks of the account named by read_marks_key_ are live in arrivals,
 * while stored_read_marks_ keeps marks as text; a change of account moves them between the two.
 * Two helpers beside the class list the joined addresses that were not fetched and append messages
 * so that an id is held once.
 */
#include "src/app/vesper_app.hpp"

#include <algorithm>

#include "shared/log.hpp"
#include "shared/recent_log.hpp"
#include "src/app/read_marks.hpp"
#include "src/app/stored_form.hpp"
#include "src/types/server_address.hpp"

namespace vesper::app {
namespace {

constexpr const char* shell_log_target = "vesper_client::shell";

}  // namespace

VesperApp::VesperApp(Runtime runtime_in, const KeyValueStore* store, NoticeSink notices)
    : runtime(std::move(runtime_in)),
      notices_(std::move(notices)),
      log_(vesper::log::get("vesper_client::app")) {
  if (!store) return;
  load_stored_preferences(*store);
  // Has to run before the saved login is followed, which looks for its marks among those loaded
  // here.
  load_stored_read_marks(*store);
  const auto text = store->get(store_key);
  if (!text) return;
  auto login = read_stored_form(*text);
  if (!login) {
    stored_login_unreadable_ = true;
    // The store is the shell's, so the shell's log is where a value it cannot restore shows up.
    vesper::log::get(shell_log_target)
        ->warn("The stored \"{}\" value could not be read; using the defaults", store_key);
    return;
  }
  saved_username = std::move(login->saved_username);
  saved_token = std::move(login->saved_token);
  saved_auth_address = std::move(login->saved_auth_address);
  follow_saved_login_with_read_marks();
}

VesperApp::~VesperApp() {
  for (const auto& poller : event_pollers)
    poller.handle.stop();
  // The log outlives the application, and its wake may reach what goes with it.
  if (activity.wakes_window && runtime.recent_log) runtime.recent_log->set_wake(nullptr);
}

void VesperApp::load_stored_preferences(const KeyValueStore& store) {
  auto loaded = load_preferences(store);
  preferences = std::move(loaded.preferences);
  if (loaded.error) {
    // Tells save to leave the stored entry alone until a preference is changed.
    stored_preferences_unreadable_ = true;
    vesper::log::get(shell_log_target)
        ->warn("The stored \"{}\" value could not be read ({}); using the defaults",
               preferences_key, loaded.error->describe());
  }
}

void VesperApp::load_stored_read_marks(const KeyValueStore& store) {
  for (const auto& [key, text] : store.entries()) {
    // The text is kept unparsed until its account signs in, so the marks of other accounts go back
    // to the store as they were written.
    if (is_read_marks_key(key)) stored_read_marks_.emplace(key, text);
  }
}

void VesperApp::follow_saved_login_with_read_marks() {
  // An empty key stands for no complete login.
  const std::string key =
      saved_login_present() ? read_marks_key(*saved_auth_address, *saved_username) : std::string();
  // With the same account the live marks must stay; going on would replace them with the older
  // stored text.
  if (key == read_marks_key_) return;
  // Another account signed in without the last one logging out: its marks stay for its return.
  if (!read_marks_key_.empty()) {
    stored_read_marks_[read_marks_key_] = write_read_marks(arrivals.read_marks());
  }
  arrivals.clear();
  read_marks_key_ = key;
  if (key.empty()) return;
  // An account that returns before the next save is no longer one to remove.
  forgotten_read_marks_.erase(key);
  const auto stored = stored_read_marks_.find(key);
  if (stored == stored_read_marks_.end()) return;
  if (auto marks = read_read_marks(stored->second)) {
    arrivals.restore(*marks);
  } else {
    vesper::log::get(shell_log_target)
        ->warn("The stored unread marks of {} could not be read; every room starts read",
               *saved_username);
  }
}

void VesperApp::save(KeyValueStore& store) const {
  store.set(store_key, write_stored_form({saved_username, saved_token, saved_auth_address}));
  // Erasing comes before writing, so a key that is both forgotten and held again ends up stored.
  for (const auto& key : forgotten_read_marks_)
    store.erase(key);
  for (const auto& [key, text] : stored_read_marks_) {
    // The current account's text here dates from before its marks were restored, so the live ones
    // are written below instead.
    if (key != read_marks_key_) store.set(key, text);
  }
  if (!read_marks_key_.empty()) store.set(read_marks_key_, write_read_marks(arrivals.read_marks()));
  if (stored_preferences_unreadable_ && !preferences_changed) return;
  if (auto saved = save_preferences(store, preferences); !saved) {
    log_->warn("The preferences could not be saved: {}", saved.error().describe());
  }
}

void VesperApp::forget_account() {
  current_user.reset();
  saved_username.reset();
  saved_token.reset();
  saved_auth_address.reset();
  active_servers.reset();
  selected_room_id.clear();
  selected_server_id.clear();
  selected_address.clear();
  message_text.clear();
  drafts.clear();
  show_delete_account = false;
  members = {};
  show_leave_server = false;
  show_delete_room = false;
  server_connections.clear();
  join_retries.clear();
  arrivals.clear();
  // read_marks_key_ still names the account although the saved login is already gone. Clearing it
  // also keeps follow_saved_login_with_read_marks from putting the emptied arrivals aside as this
  // account's marks.
  if (!read_marks_key_.empty()) {
    forgotten_read_marks_.insert(read_marks_key_);
    stored_read_marks_.erase(read_marks_key_);
    read_marks_key_.clear();
  }
  forget_history();
  for (const auto& poller : event_pollers)
    poller.handle.stop();
  event_pollers.clear();
}

// All three members are needed; a login with one missing counts as none.
bool VesperApp::saved_login_present() const {
  return saved_username && saved_token && saved_auth_address;
}

void VesperApp::stop_pollers_of(const std::string& server_id) {
  // The predicate does the stopping as well, so a matching poller is stopped and its history
  // revoked before its entry goes.
  std::erase_if(event_pollers, [&](const EventPoller& poller) {
    if (poller.server_id != server_id) return false;
    poller.handle.stop();
    poller.history.revoke();
    return true;
  });
}

bool VesperApp::lists_address(const std::string& address) const {
  if (!current_user) return false;
  const auto& listed = current_user->server_addresses;
  return std::find(listed.begin(), listed.end(), address) != listed.end();
}

std::vector<std::string> unfetched_addresses(const VesperApp& app) {
  std::vector<std::string> unfetched;
  if (!app.current_user) return unfetched;
  for (const auto& text : app.current_user->server_addresses) {
    const auto address = ServerAddress::split(text);
    if (!address) continue;
    const auto tracked = app.server_connections.find(*address);
    if (tracked == app.server_connections.end()) continue;
    const auto state = tracked->second.state;
    // What passes on is reconnecting, unreachable or not joined; a first fetch under way is not
    // yet a failure.
    if (state == ServerConnection::State::connecting ||
        state == ServerConnection::State::connected) {
      continue;
    }
    // Compares addresses rather than texts, so a server fetched as "localhost:5051" also covers
    // the listing "localhost:05051".
    const bool fetched =
        app.active_servers && std::any_of(app.active_servers->begin(), app.active_servers->end(),
                                          [&](const CServer& s) { return s.is_at(*address); });
    const bool repeated = std::find(unfetched.begin(), unfetched.end(), text) != unfetched.end();
    if (!fetched && !repeated) unfetched.push_back(text);
  }
  return unfetched;
}

bool append_message_once(CServer& server, const chat::Message& message) {
  // Both overloads share one check by way of the view.
  return append_message_once(server, types::view_of(message));
}

bool append_message_once(CServer& server, const types::MessageView& message) {
  const auto id = message.id;
  auto& held = server.messages;
  // An id above the highest cannot be held yet and skips the search. With 7 as the highest, 8 is
  // appended at once, a second 7 is found and refused, and a late 5 not yet held is appended at
  // the end while the highest stays 7.
  if (!held.empty() && id <= server.highest_message_id) {
    // Most servers send increasing ids, so only a repeat or a late message gets here; a repeat is
    // usually among the newest, so look from the end.
    for (std::size_t i = held.size(); i-- > 0;) {
      if (held.id(i) == id) return false;
    }
  } else {
    server.highest_message_id = id;
  }
  held.push_back(message);
  // Taken after the push, so it is the new entry's own index; the text index and the relations
  // both refer to the message by it.
  const auto position = static_cast<std::uint32_t>(held.size() - 1);
  server.text_index.add(held[position], position);
  server.relations.add(held, position);
  return true;
}

}  // namespace vesper::app
