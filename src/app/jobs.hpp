#pragma once
// The background jobs the frame step starts. Each runs detached on the runtime, owns copies of its
// inputs and reports at most once on its channel (the event poller once per answer).

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/app/channel.hpp"
#include "src/app/history_cache.hpp"
#include "src/app/poller_handle.hpp"
#include "src/app/results.hpp"

namespace vesper::app {

// The signed-in user's record from the authentication server. `in_flight` is held until the job
// ends, so the caller can tell whether it still runs.
void fetch_user_data(const asio::any_io_executor& executor, std::string auth_address,
                     std::string username, std::string token, Sender<UserDataResult> sender,
                     std::shared_ptr<void> in_flight = nullptr);

// Starts one fetch_server job per address, in list order, and returns at once. Every record sent
// carries `sequence` as its fetch_sequence.
void fetch_server_data(const asio::any_io_executor& executor, Sender<ServerDataResult> sender,
                       const std::vector<std::string>& addresses, const std::string& token,
                       const std::string& username, std::uint64_t sequence = 0);

// One chat server's description and rooms, over a new connection that the sent CServer keeps.
// Every failure is sent as a ServerFetchFailure, so that the server can be tried again.
void fetch_server(const asio::any_io_executor& executor, std::string address, std::string token,
                  std::string username, Sender<ServerDataResult> sender,
                  std::uint64_t sequence = 0);

// A known server's rooms, over its stored connection.
void fetch_rooms_data(const asio::any_io_executor& executor, CServer server, std::string token,
                      std::string username, Sender<RoomsDataResult> sender);

// Joins the chat server at the address, over a connection of its own. Every failure but a join
// the server answered is sent as a JoinFailure, so that the join can be tried again.
void join_server(const asio::any_io_executor& executor, std::string address, std::string token,
                 std::string username, Sender<JoinServerResult> sender);

// Removes a chat server from the account's list on the authentication server.
void remove_server(const asio::any_io_executor& executor, std::string auth_address,
                   std::string username, std::string token, std::string domain, std::uint16_t port,
                   Sender<RemoveServerResult> sender);

// How an event poller paces its questions.
enum class PollPacing {
  every_second,  // a second after every answer
  // At once after an answer that brought a message newer than the last one held (a long history
  // arrives as fast as the server answers), a second after any other answer.
  catch_up,
};

// How a job waits out a pause; empty: on a steady timer. Tests pass one that notes each pause
// asked for, so that a job's schedule shows without waiting it out.
using PauseWait = std::function<asio::awaitable<void>(std::chrono::milliseconds)>;

// Asks the server for new messages every second over a connection of its own and sends each
// non-empty answer as one EventBatch, and each change in whether it reaches the server as a
// PollerState. A lost connection or failed call is retried after a pause
// that doubles from 1 second up to 30, resuming from the last message received; the poller ends
// only when stopped, when the application is gone, or with the runtime. Its first question asks
// for the messages after `start_position`; every answer's messages also go to `history`, if set.
// While its handle says so (follow_rooms), it also asks the server's event stream, at most once a
// second, from where the stream's first answer stood, and sends the rooms that appear and go as
// an EventBatch of NewRoom and DeleteRoom events with their stream indexes. A lost connection
// there is retried as above; an answer of another kind only pauses the stream (a RetryPause).
PollerHandle start_event_poller(const asio::any_io_executor& executor, ServerAddress address,
                                std::string server_id, std::string token, std::string username,
                                Sender<EventBatch> sender, Sender<PollerState> state_sender,
                                PollPacing pacing = PollPacing::every_second,
                                std::int64_t start_position = 0, HistorySink history = {},
                                PauseWait wait = {});

// Calls `wake` once `delay` has passed, so a window asleep in its event loop draws the frame that
// starts what was waiting for that moment.
void wake_after(const asio::any_io_executor& executor, std::chrono::milliseconds delay,
                std::function<void()> wake);

}  // namespace vesper::app
