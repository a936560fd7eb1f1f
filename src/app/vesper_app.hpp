#pragma once
// VesperApp: everything the client knows, owned by the window shell on the GUI thread. Background
// jobs never touch it; they hand their outcomes back through the result channels, which the frame
// step drains once per frame.

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "src/app/activity.hpp"
#include "src/app/channel.hpp"
#include "src/app/history_cache.hpp"
#include "src/app/in_flight.hpp"
#include "src/app/job_machinery.hpp"
#include "src/app/key_value_store.hpp"
#include "src/app/members.hpp"
#include "src/app/poller_handle.hpp"
#include "src/app/preferences.hpp"
#include "src/app/results.hpp"
#include "src/app/room_arrivals.hpp"
#include "src/app/room_drafts.hpp"

namespace spdlog {
class logger;
}
namespace vesper::log {
class RecentLines;
}

namespace vesper::app {

// What the application needs from its host: where to run jobs, how to wake the window when a
// result arrives (the shell passes a function that calls glfwPostEmptyEvent), and the log's
// latest warnings and errors.
struct Runtime {
  asio::any_io_executor executor;  // the multi-threaded runtime's executor
  std::function<void()> wake;      // may be called from any thread; may be empty in tests
  std::shared_ptr<log::RecentLines> recent_log = nullptr;  // may be null: nothing is kept
};

// A new message by someone else, told to the desktop while the window has no focus.
struct MessageNotice {
  std::string room;    // its roomid
  std::string server;  // the server's server_id
  std::string author;  // as the message view names the author
  std::string text;
};
// Where the application sends its notices; called on the GUI thread, so it must not wait.
using NoticeSink = std::function<void(MessageNotice)>;
// The desktop's notification of a notice was clicked: its room is opened and the window raised.
struct NoticeClick {
  std::string room;    // its roomid
  std::string server;  // the server's server_id
};

// The key under which the shell's store keeps the saved login.
inline constexpr const char* store_key = "app";

// How the frame step paces signing in from the saved values: one attempt at a time (a login's own
// fetch counts as one), and after a failure the next only after a RetryPause.
struct AutomaticSignIn {
  std::weak_ptr<void> in_flight;  // alive while the attempt's job runs
  bool awaiting_outcome = false;  // an attempt was started and its end not yet seen
  bool retrying = false;          // an attempt failed; the next waits for next_attempt
  std::chrono::steady_clock::time_point next_attempt{};
  job::RetryPause pause;  // its next is the pause after the next failure

  bool running() const { return !in_flight.expired(); }
  void reset() {
    awaiting_outcome = false;
    retrying = false;
    next_attempt = {};
    pause.reset();
  }
};

// How one joined address is reached, kept for the window to show.
struct ServerConnection {
  enum class State {
    connecting,    // its first fetch is under way
    connected,     // fetched, and its event poller reaches it
    reconnecting,  // it was reached, then lost; next_attempt says when the poller tries again
    unreachable,   // it could not be fetched, for `reason`; tried again at next_attempt
    not_joined,    // it answers that the account is not a member; joining again may mend it
  };
  State state = State::connecting;
  std::string reason;                                    // why it is not connected
  std::chrono::system_clock::time_point next_attempt{};  // of the next fetch or reconnection

  // The pacing of fetching it again, for the frame step.
  job::RetryPause pause;
  bool refetch_pending = false;
  std::chrono::steady_clock::time_point refetch_at{};
  std::string refetch_text;  // the address text whose fetch failed, fetched again as it is
};

// A join that failed before the server could answer it, tried again after a RetryPause until it
// succeeds or the server refuses it.
struct JoinRetry {
  job::RetryPause pause;
  bool pending = false;  // waiting for `at`; false while the attempt runs
  std::chrono::steady_clock::time_point at{};
  std::string text;  // the address text whose join failed, joined again as it is
};

class VesperApp {
 public:
  // Defaults, then the three saved members from store->get("app") when that text is readable,
  // and the user's preferences from store->get("preferences").
  // Notices of new messages go to `notices` (empty: nowhere).
  explicit VesperApp(Runtime runtime, const KeyValueStore* store = nullptr,
                     NoticeSink notices = {});
  VesperApp(const VesperApp&) = delete;
  VesperApp& operator=(const VesperApp&) = delete;
  ~VesperApp();  // stops every event poller, and the log's waking of the window

  // The frame step before drawing: automatic sign-in, fetching the joined servers, draining the
  // result channels, marking the selected room read, starting event pollers and telling them
  // whether to follow the rooms. Never blocks.
  void step();

  // True when the store held an "app" value that could not be read: the next save replaces it.
  bool stored_login_unreadable() const { return stored_login_unreadable_; }

  // Writes the stored text form of the saved login under "app", the preferences under
  // "preferences" unless that entry could not be read and nothing was changed since, and the
  // signed-in account's unread marks under a key of their own, removing those of accounts that
  // logged out or were deleted.
  void save(KeyValueStore& store) const;

  // Forgets the signed-in account, as Logout and Delete Account do: no user, no saved login, no
  // servers, no selection, no unread marks (the kept ones go at the next save), every event poller
  // stopped and forgotten, so nothing fetched with the old token reaches the next account's view,
  // and the account's message cache deleted. The composer and the drafts are emptied, the Members
  // window closed and the questions withdrawn, so that none is offered to whoever signs in next.
  void forget_account();

  Runtime runtime;

  // Text buffers and selection.
  std::string selected_server_id;  // empty: none
  std::string selected_room_id;    // empty: none
  std::string message_text;
  std::string username_text;
  std::string login_code_text;
  std::string auth_domain_text = "localhost";
  std::string auth_port_text = "5052";
  std::string email_text;
  std::string add_server_domain = "localhost";
  std::string add_server_port = "5051";
  std::string add_room_name;

  // Where the message cache of Fast history is kept (default_history_folder, set by the
  // program); empty: nothing is kept.
  std::filesystem::path history_folder;

  // Long-lived state.
  // One poller per distinct joined address.
  struct EventPoller {
    std::string server_id;
    ServerAddress address;
    PollerHandle handle;
    HistorySink history;  // where it keeps what it receives, with Fast history on
  };
  std::vector<EventPoller> event_pollers;
  std::optional<CUser> current_user;
  std::optional<std::string> saved_username;      // "@" + user name + ":" + authentication host
  std::optional<std::string> saved_token;         // the account token
  std::optional<std::string> saved_auth_address;  // authentication server: host, ":", port
  std::optional<std::vector<CServer>> active_servers;  // absent: nothing fetched since sign-in
  // How each joined address is reached, for every address the account's texts name. A text
  // written otherwise ("localhost:05051") names the same address as the server's own form.
  std::unordered_map<ServerAddress, ServerConnection> server_connections;
  // A joined address that could not be fetched, selected in the server list by the text it is
  // listed under; empty: none.
  std::string selected_address;
  // The joins to try again, for as long as the account lists the address.
  std::unordered_map<ServerAddress, JoinRetry> join_retries;

  // Result channels, in the order they are created and drained.
  ResultChannel<LoginFlowResult> login_flow_channel{runtime.wake};
  ResultChannel<LoginTokenResult> login_token_channel{runtime.wake};
  ResultChannel<UserDataResult> user_data_channel{runtime.wake};
  ResultChannel<AddServerResult> add_server_channel{runtime.wake};
  ResultChannel<RemoveServerResult> remove_server_channel{runtime.wake};
  ResultChannel<JoinServerResult> join_server_channel{runtime.wake};
  ResultChannel<LeaveServerResult> leave_server_channel{runtime.wake};
  ResultChannel<ServerDataResult> server_data_channel{runtime.wake};
  ResultChannel<AddRoomResult> add_room_channel{runtime.wake};
  ResultChannel<DeleteRoomResult> delete_room_channel{runtime.wake};
  ResultChannel<RoomsDataResult> rooms_data_channel{runtime.wake};
  ResultChannel<EventBatch> event_channel{runtime.wake};
  ResultChannel<PollerState> poller_state_channel{runtime.wake};
  // The cached history read at sign-in: shown as it was, never counted as news.
  ResultChannel<CachedHistory> cached_history_channel{runtime.wake};
  // Drained by the composer, not the frame step: a failed send hands its text back there.
  ResultChannel<UnsentMessage> unsent_message_channel{runtime.wake};
  // Drained by the Members window, whose jobs report there.
  ResultChannel<MembersResult> members_channel{runtime.wake};
  ResultChannel<ModerationResult> moderation_channel{runtime.wake};
  // From the desktop notifier's thread.
  ResultChannel<NoticeClick> notice_click_channel{runtime.wake};

  // Window flags.
  bool show_login = false;
  bool show_auth_code = false;
  bool show_signup = false;
  bool show_add_server = false;
  bool show_add_room = false;
  bool add_room_admin_only_send = false;
  bool add_room_admin_only_view = false;
  bool show_info = false;
  bool show_preferences = false;
  bool show_delete_account = false;  // the question before deleting the account
  MembersView members;               // the Members window ("People and moderation")
  // The questions before leaving a server and before deleting a room, with what each concerns as
  // it was selected at the click.
  bool show_leave_server = false;
  std::string leave_server_id;
  bool show_delete_room = false;
  std::string delete_room_server_id;
  std::string delete_room_id;

  AutomaticSignIn automatic_sign_in;

  // Text messages by room, for the unread marks and the message view's jump to the end, and each
  // room's read mark, kept per account. The frame step marks the selected room read, since the
  // message view shows it.
  RoomArrivals arrivals;
  // With "Keep a draft per room": the unsent text of the rooms not selected.
  RoomDrafts drafts;
  // Puts the composer's text away and brings the selected room's back, where the selection moved.
  // The frame step calls it, and so does the message view, after this frame's clicks.
  void follow_drafts() {
    drafts.follow(selected_server_id, selected_room_id, message_text, preferences.draft_per_room);
  }
  // As the shell last reported it; new messages are told to the desktop only while it is false.
  bool window_focused = true;
  // A notification was clicked: the shell raises and focuses the window after this frame.
  bool raise_window = false;
  // Which dialogs' requests are under way, and what the window shows of the log's failures.
  DialogRequests dialog_requests;
  Activity activity;

  // What the user chose in the Preferences window. Whoever changes one sets
  // preferences_changed, so that a stored entry this version could not read is replaced only then.
  Preferences preferences;
  bool preferences_changed = false;

 private:
  void load_stored_preferences(const KeyValueStore& store);
  void load_stored_read_marks(const KeyValueStore& store);
  // The marks `arrivals` holds are the saved login's: another account's are kept aside first.
  void follow_saved_login_with_read_marks();
  void start_automatic_sign_in();
  void start_sign_in(std::string auth_address, std::string username, std::string token);
  void start_fetching_servers();
  void fetch_servers_again();
  void join_servers_again();
  void drain_channels();
  void start_event_pollers();

  // The message cache (history_steps.cpp).
  void open_history_cache();
  void on_cached_history(CachedHistory history);
  // Whether the server's poller may start now, and from where: with a cache, once its history has
  // been read, and then from the last position kept, after showing what was kept.
  bool history_start(CServer& server, std::int64_t& position, HistorySink& sink);
  void show_cached_history(CServer& server, ServerHistory history);
  void forget_history();
  void forget_server_history(const LeftServer& server);
  void history_rooms_changed(const CServer& server, const std::vector<chat::Room>& before);
  void history_rooms_deleted(const EventBatch& batch);

  void on_login_flow(LoginFlowResult result);
  void on_login_token(LoginTokenResult result);
  void on_user_data(UserDataResult result);
  void on_add_server(AddServerResult result);
  void on_join_server(JoinServerResult result);
  void on_leave_server(LeaveServerResult result);
  void on_remove_server(RemoveServerResult result);
  void on_server_data(ServerDataResult result);
  void on_add_room(AddRoomResult result);
  void on_delete_room(DeleteRoomResult result);
  void on_rooms_data(RoomsDataResult result);
  void on_events(EventBatch batch);
  void on_poller_state(PollerState state);
  void on_notice_click(NoticeClick click);
  void fetch_failed(ServerFetchFailure failure);
  void join_failed(JoinFailure failure);
  void track_joined_addresses(const std::vector<std::string>& addresses);

  void login_completed(std::string token);
  void server_added(std::string address);
  void server_left(LeftServer server);
  void stop_pollers_of(const std::string& server_id);
  bool lists_address(const std::string& address) const;
  bool saved_login_present() const;

  void message_arrived(const CServer& server, const types::MessageView& message, bool live);

  NoticeSink notices_;
  std::shared_ptr<spdlog::logger> log_;
  bool stored_preferences_unreadable_ = false;
  // The unread marks of every account the store holds, by store key, as written; whose marks
  // `arrivals` holds; and the keys to remove at the next save.
  std::map<std::string, std::string> stored_read_marks_;
  std::string read_marks_key_;
  std::set<std::string> forgotten_read_marks_;
  bool stored_login_unreadable_ = false;
  std::uint64_t server_fetches_started_ = 0;  // numbers each fetch of the joined servers

  std::optional<HistoryCache> history_cache_;
  std::string history_account_;                  // whose cache it is
  std::optional<CachedHistory> cached_history_;  // what it held, once read; taken server by server
  std::uint64_t history_caches_opened_ = 0;
};

// The joined addresses the server list shows under their address text: listed by the account, but
// not fetched, since they failed.
std::vector<std::string> unfetched_addresses(const VesperApp& app);

// Appends the message to the server's messages unless the server already holds one with its id;
// false when it was skipped. The one check that holds each id once: the poller forwards whatever
// its server sends (an inclusive bound repeats the last message of every answer), and a cached
// history may overlap what has arrived since. So the message view lists each message once, its
// relations find one message per id, and a repeat is neither counted unread nor told to the
// desktop again.
bool append_message_once(CServer& server, const chat::Message& message);
bool append_message_once(CServer& server, const types::MessageView& message);

}  // namespace vesper::app
