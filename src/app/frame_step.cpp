// The frame step: what the state calls for, then every result the jobs have sent, then the event
// pollers of newly listed servers. Sections: automatic work, draining, reactions, the procedures
// for a completed login, an added and a left server, and applying events.

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include "src/app/debug_form.hpp"
#include "src/app/failure_words.hpp"
#include "src/app/jobs.hpp"
#include "src/app/vesper_app.hpp"
#include "src/types/author_name.hpp"
#include "src/types/mentions.hpp"
#include "src/types/server_address.hpp"

namespace vesper::app {
namespace {

FailureCause cause_of(const std::optional<ErrorCode>& code) {
  if (code) return *code;
  return std::monostate{};
}

template <class T, class Handle>
void drain(Receiver<T>& receiver, std::string_view channel, spdlog::logger& log,
           const std::function<void()>& wake, Handle handle) {
  for (;;) {
    auto next = receiver.try_receive();
    if (std::holds_alternative<Empty>(next)) return;
    if (const auto* lagged = std::get_if<Lagged>(&next)) {
      // The rest waits for the next frame; ask for one, since no further send may come to wake
      // the window.
      log.error("Lost {} results on {}", lagged->missed, channel);
      if (wake) wake();
      return;
    }
    handle(std::move(std::get<T>(next)));
  }
}

}  // namespace

void VesperApp::step() {
  open_history_cache();
  start_automatic_sign_in();
  start_fetching_servers();
  fetch_servers_again();
  join_servers_again();
  drain_channels();
  follow_drafts();
  // The message view lists the selected room, so what arrived there is read.
  arrivals.shown(selected_room_id);
  start_event_pollers();
  for (const auto& poller : event_pollers)
    poller.handle.follow_rooms(preferences.keep_room_list_up_to_date);
}

// ---------------------------------------------------------------------------------------------
// Automatic work

void VesperApp::start_automatic_sign_in() {
  if (current_user || !saved_login_present()) return;
  auto& attempt = automatic_sign_in;
  if (attempt.running()) return;
  const auto now = std::chrono::steady_clock::now();
  if (attempt.awaiting_outcome) {
    // The last attempt ended without a user (had one arrived, it would be current by now or
    // waiting in the channel, whose drain resets the pacing): pause before the next.
    attempt.awaiting_outcome = false;
    attempt.retrying = true;
    const auto pause = attempt.pause.take();
    attempt.next_attempt = now + pause;
    wake_after(runtime.executor, pause, runtime.wake);
  }
  if (now < attempt.next_attempt) return;
  start_sign_in(*saved_auth_address, *saved_username, *saved_token);
}

void VesperApp::start_sign_in(std::string auth_address, std::string username, std::string token) {
  // The marker lives as long as the job; dropping it wakes the window so the next frame sees
  // that the attempt has ended.
  std::shared_ptr<void> marker(nullptr, [wake = runtime.wake](void*) {
    if (wake) wake();
  });
  automatic_sign_in.in_flight = marker;
  automatic_sign_in.awaiting_outcome = true;
  fetch_user_data(runtime.executor, std::move(auth_address), std::move(username), std::move(token),
                  user_data_channel.sender, std::move(marker));
}

void VesperApp::start_fetching_servers() {
  if (active_servers || !current_user) return;
  active_servers.emplace();
  track_joined_addresses(current_user->server_addresses);
  fetch_server_data(runtime.executor, server_data_channel.sender, current_user->server_addresses,
                    current_user->token, current_user->username, ++server_fetches_started_);
}

// A joined server that could not be fetched is fetched again once its pause is over, for as long
// as the account lists it.
void VesperApp::fetch_servers_again() {
  if (!current_user || !active_servers) return;
  const auto now = std::chrono::steady_clock::now();
  for (auto& entry : server_connections) {
    auto& connection = entry.second;
    if (!connection.refetch_pending || now < connection.refetch_at) continue;
    connection.refetch_pending = false;
    if (!lists_address(connection.refetch_text)) continue;
    fetch_server(runtime.executor, connection.refetch_text, current_user->token,
                 current_user->username, server_data_channel.sender, ++server_fetches_started_);
  }
}

// A join that failed on its way is tried again once its pause is over.
void VesperApp::join_servers_again() {
  if (join_retries.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  for (auto& entry : join_retries) {
    auto& retry = entry.second;
    if (!retry.pending || now < retry.at || !saved_login_present()) continue;
    retry.pending = false;
    join_server(runtime.executor, retry.text, *saved_token, *saved_username,
                join_server_channel.sender);
  }
}

void VesperApp::track_joined_addresses(const std::vector<std::string>& addresses) {
  // A text that names no address no attempt could mend (such as the empty one of an empty list)
  // is not tracked.
  std::vector<ServerAddress> listed;
  for (const auto& text : addresses) {
    if (auto address = ServerAddress::split(text)) listed.push_back(std::move(*address));
  }
  const auto unlisted = [&](const auto& entry) {
    return std::find(listed.begin(), listed.end(), entry.first) == listed.end();
  };
  std::erase_if(server_connections, unlisted);
  std::erase_if(join_retries, unlisted);
  for (auto& address : listed)
    server_connections.try_emplace(std::move(address));
  if (std::find(addresses.begin(), addresses.end(), selected_address) == addresses.end()) {
    selected_address.clear();
  }
}

void VesperApp::drain_channels() {
  auto& log = *log_;
  const auto& wake = runtime.wake;
  // clang-format off
  drain(login_flow_channel.receiver, "login_flow_channel", log, wake, [&](auto r) { on_login_flow(std::move(r)); });
  drain(login_token_channel.receiver, "login_token_channel", log, wake, [&](auto r) { on_login_token(std::move(r)); });
  drain(user_data_channel.receiver, "user_data_channel", log, wake, [&](auto r) { on_user_data(std::move(r)); });
  drain(add_server_channel.receiver, "add_server_channel", log, wake, [&](auto r) { on_add_server(std::move(r)); });
  drain(join_server_channel.receiver, "join_server_channel", log, wake, [&](auto r) { on_join_server(std::move(r)); });
  drain(leave_server_channel.receiver, "leave_server_channel", log, wake, [&](auto r) { on_leave_server(std::move(r)); });
  drain(remove_server_channel.receiver, "remove_server_channel", log, wake, [&](auto r) { on_remove_server(std::move(r)); });
  drain(server_data_channel.receiver, "server_data_channel", log, wake, [&](auto r) { on_server_data(std::move(r)); });
  drain(add_room_channel.receiver, "add_room_channel", log, wake, [&](auto r) { on_add_room(std::move(r)); });
  drain(delete_room_channel.receiver, "delete_room_channel", log, wake, [&](auto r) { on_delete_room(std::move(r)); });
  drain(rooms_data_channel.receiver, "rooms_data_channel", log, wake, [&](auto r) { on_rooms_data(std::move(r)); });
  drain(event_channel.receiver, "event_channel", log, wake, [&](auto r) { on_events(std::move(r)); });
  drain(poller_state_channel.receiver, "poller_state_channel", log, wake, [&](auto r) { on_poller_state(std::move(r)); });
  drain(cached_history_channel.receiver, "cached_history_channel", log, wake, [&](auto r) { on_cached_history(std::move(r)); });
  drain(notice_click_channel.receiver, "notice_click_channel", log, wake, [&](auto r) { on_notice_click(std::move(r)); });
  // clang-format on
}

void VesperApp::start_event_pollers() {
  if (!active_servers || !current_user) return;
  if (event_pollers.size() == active_servers->size()) return;
  // One per address: servers that share a server_id (every development server is "lobby") are
  // still different servers with messages of their own.
  const auto polled = [&](const CServer& server) {
    return std::any_of(event_pollers.begin(), event_pollers.end(),
                       [&](const EventPoller& poller) { return server.is_at(poller.address); });
  };
  for (auto& server : *active_servers) {
    if (polled(server)) continue;
    std::int64_t position = 0;
    HistorySink history;
    if (!history_start(server, position, history)) continue;
    // Fast history takes effect for pollers started from now on.
    const auto pacing = preferences.fast_history ? PollPacing::catch_up : PollPacing::every_second;
    auto handle =
        start_event_poller(runtime.executor, server.address(), server.server_id,
                           current_user->token, current_user->username, event_channel.sender,
                           poller_state_channel.sender, pacing, position, history);
    event_pollers.push_back(
        {server.server_id, server.address(), std::move(handle), std::move(history)});
  }
}

// ---------------------------------------------------------------------------------------------
// Reactions

void VesperApp::on_login_flow(LoginFlowResult result) {
  if (!result) {
    log_failure(*log_, {Operation::request_login_code, result.error()},
                "Error in login/account creation flow: {}", to_string(result.error()));
    return;
  }
  show_auth_code = true;
}

void VesperApp::on_login_token(LoginTokenResult result) {
  if (!result) {
    log_failure(*log_, {Operation::finish_login, result.error()}, "Error in login flow: {}",
                to_string(result.error()));
    return;
  }
  login_completed(std::move(*result));
}

void VesperApp::on_user_data(UserDataResult result) {
  if (!result) {
    log_failure(*log_, {Operation::fetch_account, result.error()}, "Error fetching data: {}",
                to_string(result.error()));
    return;
  }
  log_->info("Got data! User: {}", debug_form(*result));
  // A fetch started before a logout can finish after it; its account is no longer the one saved
  // and must not sign itself back in.
  if (saved_token != result->token) {
    log_->info("Ignored data of an account that is no longer signed in");
    return;
  }
  // A join's success and the account's refreshed record race each other; when the join wins, the
  // refetch it starts still uses the old list. So an address the account has just gained is
  // fetched once the record shows it (a second fetch only refreshes the server in place).
  if (active_servers && current_user) {
    std::vector<std::string> gained;
    for (const auto& address : result->server_addresses) {
      if (std::find(current_user->server_addresses.begin(), current_user->server_addresses.end(),
                    address) == current_user->server_addresses.end()) {
        gained.push_back(address);
      }
    }
    fetch_server_data(runtime.executor, server_data_channel.sender, gained, result->token,
                      result->username, ++server_fetches_started_);
  }
  current_user = std::move(*result);
  if (active_servers) track_joined_addresses(current_user->server_addresses);
  automatic_sign_in.reset();
}

void VesperApp::on_add_server(AddServerResult result) {
  if (!result) {
    log_failure(*log_,
                {Operation::add_server, result.error(), add_server_domain + ":" + add_server_port},
                "Error in adding a server: {}", to_string(result.error()));
    return;
  }
  server_added(std::move(*result));
}

void VesperApp::on_join_server(JoinServerResult result) {
  if (!result) {
    join_failed(std::move(result.error()));
    return;
  }
  log_->info("Successfully joined a server");
  if (const auto joined = ServerAddress::split(*result)) join_retries.erase(*joined);
  if (current_user) {
    fetch_server_data(runtime.executor, server_data_channel.sender, current_user->server_addresses,
                      current_user->token, current_user->username, ++server_fetches_started_);
  }
}

void VesperApp::on_leave_server(LeaveServerResult result) {
  if (!result) {
    log_failure(*log_, {Operation::leave_server, result.error()}, "Error leaving server: {}",
                to_string(result.error()));
    return;
  }
  server_left(std::move(*result));
}

void VesperApp::on_remove_server(RemoveServerResult result) {
  if (!result) {
    log_failure(*log_, {Operation::remove_server, result.error()}, "Error removing server: {}",
                to_string(result.error()));
    return;
  }
  if (saved_login_present()) {
    fetch_user_data(runtime.executor, *saved_auth_address, *saved_username, *saved_token,
                    user_data_channel.sender);
  }
  log_->info("Successfully removed a server");
}

void VesperApp::on_server_data(ServerDataResult result) {
  if (!result) {
    fetch_failed(std::move(result.error()));
    return;
  }
  log_->info("Got server data! Server: {}", debug_form(*result));
  if (!active_servers) return;
  const auto address = result->address();
  if (auto tracked = server_connections.find(address); tracked != server_connections.end()) {
    tracked->second.state = ServerConnection::State::connected;
    tracked->second.reason.clear();
    tracked->second.pause.reset();
    tracked->second.refetch_pending = false;
  }
  // Fetching again after a join lists every joined server anew: an address already listed is
  // refreshed in place and keeps the messages and events it has received.
  bool listed = false;
  for (auto& server : *active_servers) {
    if (!server.is_at(address)) continue;
    listed = true;
    if (result->fetch_sequence < server.fetch_sequence) continue;  // overtaken by a later fetch
    server.fetch_sequence = result->fetch_sequence;
    server.chat_client = result->chat_client;
    const auto before = std::exchange(server.rooms, result->rooms);
    history_rooms_changed(server, before);
    server.is_admin = result->is_admin;
    server.is_owner = result->is_owner;
  }
  if (!listed) active_servers->push_back(std::move(*result));
}

void VesperApp::fetch_failed(ServerFetchFailure failure) {
  // The empty address of an account without servers is dialled as the account lists it, and
  // fails as it must: nothing the user did or can mend, so it is only logged.
  const bool empty_address = failure.address.empty();
  if (failure.code) {
    log_failure(*log_, {Operation::fetch_server, *failure.code, failure.address, {}, empty_address},
                "Error fetching server data: {}", to_string(*failure.code));
  }
  if (!active_servers || !lists_address(failure.address)) return;
  const auto address = ServerAddress::split(failure.address);
  if (!address) return;
  const auto tracked = server_connections.find(*address);
  if (tracked == server_connections.end()) return;
  auto& connection = tracked->second;
  const bool listed = std::any_of(active_servers->begin(), active_servers->end(),
                                  [&](const CServer& s) { return s.is_at(*address); });
  // A refresh of a listed server that fails leaves the server as it was; its poller keeps trying.
  if (listed || connection.refetch_pending) return;
  connection.refetch_text = failure.address;
  const auto pause = connection.pause.take();
  connection.state = failure.code == ErrorCode::NotInServer ? ServerConnection::State::not_joined
                                                            : ServerConnection::State::unreachable;
  connection.reason = std::move(failure.reason);
  connection.next_attempt = std::chrono::system_clock::now() + pause;
  connection.refetch_pending = true;
  connection.refetch_at = std::chrono::steady_clock::now() + pause;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause);
  log_failure(*log_, {Operation::fetch_server, cause_of(failure.code), failure.address, seconds},
              "Could not fetch the server at {} ({}); trying again in {} s",
              debug_form(failure.address), connection.reason, seconds.count());
  wake_after(runtime.executor, pause, runtime.wake);
}

// A join the server could not answer (not reached, or the call failed) is tried again after a
// pause; one it refused is not.
void VesperApp::join_failed(JoinFailure failure) {
  if (failure.code) {
    log_failure(*log_, {Operation::join_server, *failure.code, failure.address},
                "Error joining server: {}", to_string(*failure.code));
  }
  // No join at a text that names no address can succeed: it could not make a server token.
  const auto address = ServerAddress::split(failure.address);
  if (!address) return;
  if (failure.refused) {
    join_retries.erase(*address);
    return;
  }
  // Tried by an account that has signed out since: no other account takes it up.
  if (saved_token != failure.token) return;
  auto& retry = join_retries[*address];
  if (retry.pending) return;  // another attempt's failure already set the next one
  const auto pause = retry.pause.take();
  retry.text = failure.address;
  retry.pending = true;
  retry.at = std::chrono::steady_clock::now() + pause;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(pause);
  log_failure(*log_, {Operation::join_server, cause_of(failure.code), failure.address, seconds},
              "Could not join the server at {} ({}); trying again in {} s",
              debug_form(failure.address), failure.reason, seconds.count());
  wake_after(runtime.executor, pause, runtime.wake);
}

void VesperApp::on_add_room(AddRoomResult result) {
  if (!result) {
    // The dialog stays open on a failure, with the name it was asked for.
    log_failure(*log_, {Operation::create_room, result.error(), add_room_name},
                "Error adding room: {}", to_string(result.error()));
    return;
  }
  log_->info("Got room add! Fetching them...");
  if (current_user) {
    fetch_rooms_data(runtime.executor, std::move(*result), current_user->token,
                     current_user->username, rooms_data_channel.sender);
  }
  show_add_room = false;
}

void VesperApp::on_delete_room(DeleteRoomResult result) {
  if (!result) {
    log_failure(*log_, {Operation::delete_room, result.error()}, "Error deleting room: {}",
                to_string(result.error()));
    return;
  }
  log_->info("Got room delete! Fetching them...");
  selected_room_id.clear();
  if (current_user) {
    fetch_rooms_data(runtime.executor, std::move(*result), current_user->token,
                     current_user->username, rooms_data_channel.sender);
  }
}

void VesperApp::on_rooms_data(RoomsDataResult result) {
  if (!result) {
    log_failure(*log_, {Operation::fetch_rooms, result.error()}, "Error fetching room data: {}",
                to_string(result.error()));
    return;
  }
  log_->info("Got room data for a server: {}", debug_form(*result));
  if (!active_servers) return;
  const auto& [received, rooms] = *result;
  const auto answered = received.address();
  for (auto& server : *active_servers) {
    if (server.server_id != received.server_id) continue;
    const auto before = std::exchange(server.rooms, rooms);
    // Only the server that answered tells which of its rooms are gone.
    if (server.is_at(answered)) history_rooms_changed(server, before);
  }
}

// ---------------------------------------------------------------------------------------------
// Procedures

void VesperApp::login_completed(std::string token) {
  log_->info("Login successful! Token: {}", token_placeholder);
  show_login = false;
  show_auth_code = false;
  show_signup = false;
  login_code_text.clear();
  log_->info("Fetching user data...");
  auto address = auth_domain_text + ":" + auth_port_text;
  auto username = "@" + username_text + ":" + auth_domain_text;
  saved_token = token;
  saved_username = username;
  saved_auth_address = address;
  follow_saved_login_with_read_marks();
  // A new login starts the pacing afresh, and its fetch is the one sign-in in flight, so the
  // next frames do not start another beside it.
  automatic_sign_in.reset();
  start_sign_in(std::move(address), std::move(username), std::move(token));
}

void VesperApp::server_added(std::string address) {
  log_->info("New server added at: {}", debug_form(address));
  show_add_server = false;
  if (!saved_login_present()) return;
  join_server(runtime.executor, std::move(address), *saved_token, *saved_username,
              join_server_channel.sender);
  fetch_user_data(runtime.executor, *saved_auth_address, *saved_username, *saved_token,
                  user_data_channel.sender);
}

void VesperApp::server_left(LeftServer left) {
  log_->info("Successfully left a server");
  if (active_servers) {
    std::erase_if(*active_servers, [&](const CServer& server) {
      if (server.server_id != left.server_id) return false;
      // Left, not lost: the address is not offered under its text while the account forgets it.
      server_connections.erase(server.address());
      return true;
    });
  }
  selected_server_id.clear();
  selected_room_id.clear();
  // Its poller would go on fetching with this account's token, and a later join of the same
  // server would never get one of its own.
  stop_pollers_of(left.server_id);
  forget_server_history(left);
  if (current_user) {
    remove_server(runtime.executor, current_user->auth_address, current_user->username,
                  current_user->token, std::move(left.domain), left.port,
                  remove_server_channel.sender);
  }
}

// ---------------------------------------------------------------------------------------------
// Events

namespace {

// True when the event added a message the server did not hold yet (at the end of its messages).
bool apply_event(CServer& server, std::string& selected_room_id, chat::Event&& event) {
  bool appended = false;
  std::visit(
      [&](auto& payload) {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, chat::events::NewMessage>) {
          // A server whose bound is inclusive sends its last message again with every answer;
          // the poller forwards it, and this is where it is held once.
          appended = append_message_once(server, payload.message);
        } else if constexpr (std::is_same_v<Payload, chat::events::NewRoom>) {
          // A room the list holds already (one the user created and fetched, or one an inclusive
          // bound repeats) is listed once, as the server now describes it.
          const auto held = std::find_if(
              server.rooms.begin(), server.rooms.end(),
              [&](const chat::Room& room) { return room.roomid == payload.room.roomid; });
          if (held != server.rooms.end()) {
            *held = std::move(payload.room);
          } else {
            server.rooms.push_back(std::move(payload.room));
          }
        } else if constexpr (std::is_same_v<Payload, chat::events::DeleteRoom>) {
          std::erase_if(server.rooms,
                        [&](const chat::Room& room) { return room.roomid == payload.roomid; });
          if (selected_room_id == payload.roomid) selected_room_id.clear();
        }
      },
      event);
  return appended;
}

}  // namespace

// Counted for the unread marks, and, when live, told to the desktop while the window is elsewhere:
// a first fetch, a catch-up or the cache is history, not news.
void VesperApp::message_arrived(const CServer& server, const types::MessageView& message,
                                bool live) {
  const auto* text = std::get_if<types::content::Text>(&message.data);
  if (!text) return;
  const bool from_others = !current_user || message.user.userid != current_user->username;
  const bool unread =
      arrivals.arrived(server.address(), message.room.roomid, message.id, from_others, live);
  if (unread && current_user && types::names_user(text->text, current_user->username)) {
    arrivals.names_user(server.address(), message.room.roomid);
  }
  if (!live || !from_others || window_focused || !preferences.desktop_notifications || !notices_) {
    return;
  }
  notices_(MessageNotice{message.room.roomid, server.server_id,
                         std::string(types::author_name(message.user.userid)),
                         std::string(text->text)});
}

// As a click in the server list and then the room list would: a server or room that has gone
// since (left, deleted, another account's) is not selected, and the window still comes up.
void VesperApp::on_notice_click(NoticeClick click) {
  raise_window = true;
  if (!active_servers) return;
  const auto listed =
      std::find_if(active_servers->rbegin(), active_servers->rend(),
                   [&](const CServer& server) { return server.server_id == click.server; });
  if (listed == active_servers->rend()) return;
  if (selected_server_id != click.server) {
    selected_server_id = click.server;
    selected_room_id.clear();
    selected_address.clear();
  }
  const auto& rooms = listed->rooms;
  if (std::any_of(rooms.begin(), rooms.end(),
                  [&](const chat::Room& room) { return room.roomid == click.room; })) {
    selected_room_id = std::move(click.room);
  }
}

void VesperApp::on_poller_state(PollerState state) {
  if (state.connected && active_servers) {
    // The server is back (a restart, say): a stored connection that went down meanwhile is
    // reopened now rather than by the failure of the user's next action.
    for (const auto& server : *active_servers) {
      if (!server.is_at(state.address)) continue;
      const auto [client, generation] = server.chat_client.current();
      if (!client.is_connected()) {
        job::reopen(runtime.executor, server.chat_client, generation, state.address.text());
      }
    }
  }
  const auto tracked = server_connections.find(state.address);
  if (tracked == server_connections.end()) return;
  auto& connection = tracked->second;
  if (state.connected) {
    connection.state = ServerConnection::State::connected;
    connection.reason.clear();
  } else {
    connection.state = ServerConnection::State::reconnecting;
    connection.reason = std::move(state.reason);
    connection.next_attempt = state.next_attempt;
  }
}

void VesperApp::on_events(EventBatch batch) {
  if (!active_servers) return;
  std::vector<CServer*> matching;
  for (auto& server : *active_servers) {
    if (server.is_at(batch.address)) matching.push_back(&server);
  }
  if (matching.empty()) return;

  // Room for the whole answer at once: a server with a long history answers with all of it.
  const auto arriving = static_cast<std::size_t>(
      std::count_if(batch.events.begin(), batch.events.end(), [](const auto& indexed) {
        return std::holds_alternative<chat::events::NewMessage>(indexed.second);
      }));
  for (auto* server : matching) {
    const auto needed = server->messages.size() + arriving;
    if (needed > server->messages.capacity()) {
      server->messages.reserve(std::max(needed, server->messages.capacity() * 2));
    }
  }

  for (auto& [index, event] : batch.events) {
    const CServer* appended_to = nullptr;
    for (std::size_t i = 0; i < matching.size(); ++i) {
      auto& server = *matching[i];
      // Each matching server gets its own copy; the last takes the original.
      const bool appended = i + 1 == matching.size()
                                ? apply_event(server, selected_room_id, std::move(event))
                                : apply_event(server, selected_room_id, chat::Event(event));
      if (appended && !appended_to) appended_to = &server;
      if (index > server.last_event_index) server.last_event_index = index;
    }
    // Once per message, however many records share its address.
    if (appended_to) message_arrived(*appended_to, appended_to->messages.back(), batch.live);
  }
  history_rooms_deleted(batch);
}

}  // namespace vesper::app
