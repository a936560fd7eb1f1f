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

namespace {

using namespace std::chrono_literals;
using chat::VesperChatClient;

constexpr std::chrono::milliseconds poll_interval = 1s;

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

  // A failure costs the connection; the next attempt waits a pause that doubles each time.
  const auto give_up_connection = [&](std::string_view why) {
    const auto length = retry_pause.take();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(length);
    log_failure(*log, {Operation::reach_server, {}, address_text, seconds},
                "Event poller of {} at {} lost the server ({}); retrying in {} s",
                debug_form(server_id), address_text, why, seconds.count());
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
