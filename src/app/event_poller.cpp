#include <algorithm>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <atomic>
#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "rpc/envelope.hpp"
#include "server/src/types/client.hpp"
#include "shared/log.hpp"
#include "shared/stoken.hpp"
#include "src/app/debug_form.hpp"
#include "src/app/job_machinery.hpp"
#include "src/app/jobs.hpp"

namespace vesper::app {

// Everything here but the flag is touched only on the poller's strand.
struct PollerHandle::State {
  explicit State(const asio::any_io_executor& executor) : strand(asio::make_strand(executor)) {}

  asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal cancel;  // interrupts whatever the poller waits for
  bool finished = false;
  std::atomic<bool> stop_requested{false};
  std::atomic<bool> follow_rooms{false};
};

void PollerHandle::stop() const {
  if (!state_ || state_->stop_requested.exchange(true)) return;
  asio::post(state_->strand, [state = state_] {
    if (!state->finished) state->cancel.emit(asio::cancellation_type::terminal);
  });
}

bool PollerHandle::stop_requested() const {
  return state_ && state_->stop_requested.load();
}

void PollerHandle::follow_rooms(bool follow) const {
  if (state_) state_->follow_rooms.store(follow);
}

namespace {

using namespace std::chrono_literals;
using chat::VesperChatClient;

constexpr std::chrono::milliseconds poll_interval = 1s;

// The events of an answer of the server's event stream that the room list follows.
std::vector<std::pair<std::int64_t, chat::Event>> room_events(
    std::vector<std::pair<std::uint32_t, chat::Event>>& answer) {
  std::vector<std::pair<std::int64_t, chat::Event>> rooms;
  for (auto& [index, event] : answer) {
    if (std::holds_alternative<chat::events::NewRoom>(event) ||
        std::holds_alternative<chat::events::DeleteRoom>(event)) {
      rooms.emplace_back(index, std::move(event));
    }
  }
  return rooms;
}

// Waits, unless the poller is told to stop meanwhile; false when it should end.
asio::awaitable<bool> pause(asio::steady_timer& timer, std::chrono::milliseconds length,
                            const PollerHandle::State& state, const PauseWait& wait) {
  if (state.stop_requested) co_return false;
  if (wait) {
    co_await wait(length);
  } else {
    timer.expires_after(length);
    co_await timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }
  co_return !state.stop_requested;
}

asio::awaitable<void> poll_events(std::shared_ptr<PollerHandle::State> state, ServerAddress address,
                                  std::string server_id, std::string token, std::string username,
                                  Sender<EventBatch> sender, Sender<PollerState> state_sender,
                                  PollPacing pacing, std::int64_t start_position,
                                  HistorySink history, PauseWait wait) {
  const auto log = vesper::log::get(job::app_log_target);
  const auto address_text = address.text();
  const auto server_token = stoken(token, server_id, address.domain, address.port);
  const auto keep_going = [&] { return !state->stop_requested && sender.receiver_alive(); };

  asio::steady_timer timer(co_await asio::this_coro::executor);
  std::optional<VesperChatClient> client;
  std::int64_t position = start_position;  // the id of the last message received, or kept
  job::RetryPause retry_pause;
  bool reported_connected = false;
  // An answer that brings nothing beyond the position shows that the history is all here; what
  // comes after it on the same connection is news.
  bool caught_up = false;
  // Where the server's event stream was last read: none until its first answer, which tells only
  // where it stands (the rooms fetched with the server are newer than its history).
  std::optional<std::uint32_t> stream_position;
  // The stream is asked at most once a second, and after a refusal only after a RetryPause.
  auto next_stream_question = std::chrono::steady_clock::time_point{};
  job::RetryPause stream_pause;

  // A failure costs the connection; the next attempt waits a pause that doubles each time.
  const auto give_up_connection = [&](std::string_view why) {
    const auto length = retry_pause.take();
    log->error("Event poller of {} at {} lost the server ({}); retrying in {} s",
               debug_form(server_id), address_text, why,
               std::chrono::duration_cast<std::chrono::seconds>(length).count());
    client.reset();
    reported_connected = false;
    caught_up = false;
    state_sender.send(
        PollerState{address, false, std::string(why), std::chrono::system_clock::now() + length});
    return length;
  };

  while (keep_going()) {
    if (!client) {
      auto connected = co_await VesperChatClient::connect(address_text);
      if (!keep_going()) co_return;
      if (!connected) {
        if (!co_await pause(timer, give_up_connection(connected.error()), *state, wait)) co_return;
        continue;
      }
      client = std::move(*connected);
    }

    auto answer = co_await client->get_messages_since(rpc::current_context(), server_token,
                                                      username, position);
    if (!keep_going()) co_return;
    if (!answer) {
      const auto why = rpc::to_string(answer.error());
      if (!co_await pause(timer, give_up_connection(why), *state, wait)) co_return;
      continue;
    }
    retry_pause.reset();
    if (!reported_connected) {
      reported_connected = true;
      state_sender.send(PollerState{address, true, {}, {}});
    }

    // An ErrorCode answer is not news; the next question comes a second later all the same.
    // A server whose bound is inclusive repeats the last message held: that is no news either.
    // This only tells history from news and paces the questions. Every message of the answer is
    // still sent, repeats included: append_message_once in the frame step is what holds each id
    // once (and a late message, older than the position, is no news here but new to the list).
    const bool brings_news =
        *answer && std::any_of((*answer)->begin(), (*answer)->end(),
                               [&](const chat::Message& message) { return message.id > position; });
    if (*answer && !brings_news) caught_up = true;
    if (*answer && !(*answer)->empty()) {
      auto& messages = **answer;
      position = messages.back().id;
      history.store(messages, position);
      EventBatch batch{server_id, {}, address, caught_up};
      batch.events.reserve(messages.size());
      for (auto& message : messages) {
        const auto index = message.id;
        batch.events.emplace_back(index, chat::events::NewMessage{std::move(message)});
      }
      if (!sender.send(std::move(batch))) co_return;
    }

    if (state->follow_rooms && std::chrono::steady_clock::now() >= next_stream_question) {
      auto stream =
          co_await client->poll_events_since(rpc::current_context(), stream_position.value_or(0));
      if (!keep_going()) co_return;
      // Counted from the answer, as the messages' pause is, so questions reach the server at
      // least a second apart.
      next_stream_question = std::chrono::steady_clock::now() + poll_interval;
      if (!stream && job::connection_lost(stream.error())) {
        const auto why = rpc::to_string(stream.error());
        if (!co_await pause(timer, give_up_connection(why), *state, wait)) co_return;
        continue;
      }
      if (!stream) {
        // Answered, but not with events: the messages go on, the stream waits a while.
        const auto length = stream_pause.take();
        next_stream_question = std::chrono::steady_clock::now() + length;
        log->error("Event poller of {} at {} could not follow the rooms ({}); asking again in {} s",
                   debug_form(server_id), address_text, rpc::to_string(stream.error()),
                   std::chrono::duration_cast<std::chrono::seconds>(length).count());
      } else {
        stream_pause.reset();
        const bool first = !stream_position;
        if (!stream->empty()) stream_position = stream->back().first;
        if (first) stream_position = stream_position.value_or(0);
        auto rooms = room_events(*stream);
        if (!first && !rooms.empty() &&
            !sender.send(EventBatch{server_id, std::move(rooms), address, true})) {
          co_return;
        }
      }
    }

    if (pacing == PollPacing::catch_up && brings_news) continue;
    if (!co_await pause(timer, poll_interval, *state, wait)) co_return;
  }
}

}  // namespace

PollerHandle start_event_poller(const asio::any_io_executor& executor, ServerAddress address,
                                std::string server_id, std::string token, std::string username,
                                Sender<EventBatch> sender, Sender<PollerState> state_sender,
                                PollPacing pacing, std::int64_t start_position, HistorySink history,
                                PauseWait wait) {
  auto state = std::make_shared<PollerHandle::State>(executor);
  const auto report = log_escaped_exception("event poller");
  asio::co_spawn(
      state->strand,
      poll_events(state, std::move(address), std::move(server_id), std::move(token),
                  std::move(username), std::move(sender), std::move(state_sender), pacing,
                  start_position, std::move(history), std::move(wait)),
      asio::bind_cancellation_slot(
          state->cancel.slot(),
          asio::bind_executor(state->strand, [state, report](std::exception_ptr failure) {
            // A stop that arrives from now on has nothing left to interrupt.
            state->finished = true;
            // An exception after a stop is the interrupted wait's; nothing went wrong.
            if (!state->stop_requested) report(failure);
          })));
  return PollerHandle(std::move(state));
}

}  // namespace vesper::app
