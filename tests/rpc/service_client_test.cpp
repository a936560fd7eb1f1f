/*
 * These tests drive a VesperChatClient against a scripted server on loopback and check call ids,
 * cancellation, deadlines, the in-flight limit, broken connections and the matching of answers to
 * callers. A test typically gives one coroutine to serve and another to call, both on the same
 * io_context, and they leave their results in locals captured by reference. run_until then turns
 * the io_context until the awaited result is there, and the assertions follow. With one thread
 * running the handlers, the order of reads, signals and posts decides the outcome; the last test
 * instead runs the io_context on four threads.
 */
#include <gtest/gtest.h>

#include <array>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>

#include "rpc/loopback.hpp"
#include "server/src/types/client.hpp"
#include "tests/support/log_capture.hpp"

namespace vesper::rpc {
namespace {

using chat::ServerInfo;
using chat::VesperChatClient;
using namespace testing_support;
using namespace std::chrono_literals;
using Info = Operation<ServerInfo>;
using Level = spdlog::level::level_enum;

constexpr auto log_target = "vesper_rpc::client";

// A one-shot signal between the test's coroutines.
class Signal {
 public:
  // The timer is set to the end of time, so a wait on it ends by cancellation rather than by
  // expiry.
  explicit Signal(asio::io_context& io) : timer_(io, asio::steady_timer::time_point::max()) {}
  void set() {
    set_ = true;
    timer_.cancel();
  }
  // Checking the flag first means a set() that came before wait() is not lost. as_tuple turns the
  // timer's cancellation into a returned value, where it would otherwise be thrown.
  asio::awaitable<void> wait() {
    while (!set_)
      co_await timer_.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
  }

 private:
  asio::steady_timer timer_;
  bool set_ = false;
};

// Lets handlers already posted (by the test or the client's driver) run first.
asio::awaitable<void> settle(asio::io_context& io) {
  // Each post puts this coroutine behind the handlers already queued. Several rounds also leave
  // room for handlers that those handlers post in turn.
  for (int i = 0; i < 8; ++i)
    co_await asio::post(io, asio::use_awaitable);
}

// The result is empty for a success and also for an error that is not a CallError, such as
// UnexpectedResponse, so comparing it with a kind fails in both cases.
std::optional<CallError::Kind> call_error_kind(const Info& outcome) {
  if (outcome) return std::nullopt;
  if (const auto* error = std::get_if<CallError>(&outcome.error())) return error->kind;
  return std::nullopt;
}

// A failed call gives "-", which matches none of the server ids the scripts send, so a comparison
// fails without touching a missing value.
std::string server_id_of(const Info& outcome) {
  return outcome ? outcome->server_id : "-";
}

// A client connected to the listener, made inside the test's io_context.
struct Connected {
  // The client is optional so that a script can drop it with reset() and let the connection close
  // while the coroutine is still running.
  std::optional<VesperChatClient> client;
};

asio::awaitable<void> connect_to(Listener& listener, Connected& out, ClientConfig config = {}) {
  // A failed connect leaves the optional empty.
  auto client = co_await VesperChatClient::connect(listener.address(), config);
  if (client) out.client.emplace(std::move(*client));
}

// A listener on loopback in the test's own io_context, with the server's end and the client's end
// of one connection each run as a coroutine of the test.
struct OneConnection {
  // io is declared before the listener because the listener's acceptor is built on it, and members
  // are destroyed in the reverse order.
  asio::io_context io;
  Listener listener{io};

  // Runs `script` on the server's end of the first connection accepted.
  template <class Script>
  void serve(Script script) {
    // co_spawn is given the lambda itself rather than the coroutine it returns, so the captured
    // script is kept alive while the coroutine is suspended.
    asio::co_spawn(
        io,
        [this, script = std::move(script)]() -> asio::awaitable<void> {
          // The Peer is local to this coroutine, so the server's socket closes when the script
          // returns. A script that needs the connection to stay open has to keep awaiting
          // something.
          Peer peer(co_await listener.accept());
          co_await script(peer);
        },
        asio::detached);
  }

  // Runs `calls` with a client connected to the listener.
  template <class Calls>
  void call(Calls calls, ClientConfig config = {}) {
    asio::co_spawn(
        io,
        [this, calls = std::move(calls), config]() -> asio::awaitable<void> {
          // The client handle lives until `calls` returns. Calls spawned from there may still be
          // running at that point.
          Connected connected;
          co_await connect_to(listener, connected, config);
          co_await calls(connected);
        },
        asio::detached);
  }
};

class CallMachinery : public ::testing::Test, protected OneConnection {};

TEST_F(CallMachinery, IdsCountFromZeroAlsoAfterAFailure) {
  std::vector<std::uint64_t> ids;
  std::optional<Info> first, second;

  // The script answers the first request with an error and the second with a success, so the ids
  // it reads, 0 and then 1, show that a failed call uses up its id like any other.
  serve([&](Peer& peer) -> asio::awaitable<void> {
    ids.push_back(request_id(*co_await peer.next_message()));
    co_await peer.send_payload(
        R"({"request_id":0,"message":{"Err":{"kind":16,"detail":"internal failure"}}})");
    ids.push_back(request_id(*co_await peer.next_message()));
    co_await peer.send_payload(get_info_answer(1));
  });
  call([&](Connected& c) -> asio::awaitable<void> {
    first = co_await c.client->get_info(current_context());
    second = co_await c.client->get_info(current_context());
  });

  // `second` is assigned after `first`, so waiting for it covers both.
  ASSERT_TRUE(run_until(io, [&] { return second.has_value(); }));
  EXPECT_EQ(ids, (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(call_error_kind(*first), CallError::Kind::Server);
  EXPECT_EQ(to_string(first->error()), "Server(Other: internal failure)");
  EXPECT_EQ(server_id_of(*second), "lobby");
}

TEST_F(CallMachinery, AbandonedAfterWriteSendsExactlyOneCancel) {
  LogCapture log(log_target, Level::debug);
  asio::cancellation_signal abandon;
  bool abandoned_call_ended = false;
  std::optional<rpc::CallMessage<chat::VesperChatRequest>> request, after_request, after_cancel;
  std::optional<Info> later;

  serve([&](Peer& peer) -> asio::awaitable<void> {
    request = co_await peer.next_message();
    // The signal is emitted once the server has read the request, which proves that the request
    // was already written when the call is abandoned.
    abandon.emit(asio::cancellation_type::terminal);
    // The next two messages have to be the cancel and then the later call's request. A second
    // cancel would turn up in after_cancel and fail the check below.
    after_request = co_await peer.next_message();
    after_cancel = co_await peer.next_message();
    co_await peer.send_payload(get_info_answer(request_id(*after_cancel)));
  });
  call([&](Connected& c) -> asio::awaitable<void> {
    // Spawning the call separately gives it a cancellation slot of its own, so the signal ends
    // that call and not this coroutine. as_tuple keeps the resulting exception from being thrown
    // here.
    co_await asio::co_spawn(io, c.client->get_info(current_context()),
                            asio::bind_cancellation_slot(
                                abandon.slot(), asio::experimental::as_tuple(asio::use_awaitable)));
    abandoned_call_ended = true;
    later = co_await c.client->get_info(current_context());
  });

  ASSERT_TRUE(run_until(io, [&] { return later.has_value(); }));
  EXPECT_TRUE(abandoned_call_ended);
  ASSERT_TRUE(request && after_request && after_cancel);
  ASSERT_TRUE(is_cancel(*after_request));
  const auto& cancel = std::get<CancelMessage>(*after_request);
  const auto& original = std::get<RequestMessage<chat::VesperChatRequest>>(*request);
  EXPECT_EQ(cancel.request_id, original.id);
  EXPECT_EQ(cancel.trace_context.span_id, original.context.trace_context.span_id);
  // A non-zero span id rules out that the two ids above are equal merely because both were left at
  // zero.
  EXPECT_NE(original.context.trace_context.span_id, 0u);
  EXPECT_FALSE(is_cancel(*after_cancel));
  EXPECT_EQ(request_id(*after_cancel), 1u);
  EXPECT_EQ(server_id_of(*later), "lobby");
  EXPECT_EQ(log.count_ending(Level::info, "VesperChat.get_info{request_id=0}: CancelRequest"), 1u);
}

TEST_F(CallMachinery, AbandonedBeforeWriteIsNeverSent) {
  LogCapture log(log_target, Level::debug);
  Signal queued_call_ended(io);
  asio::cancellation_signal abandon;
  std::optional<Info> written, later;
  std::optional<rpc::CallMessage<chat::VesperChatRequest>> next;

  serve([&](Peer& peer) -> asio::awaitable<void> {
    auto first = co_await peer.next_message();
    // The first request has been read but not answered, so it holds the single in-flight place and
    // the second call is still queued when the signal comes.
    abandon.emit(asio::cancellation_type::terminal);
    // The answer to the first call frees the place. Holding it back until the queued call has
    // ended, and the driver has had some turns, makes sure the abandoned request is not taken up
    // first.
    co_await queued_call_ended.wait();
    co_await settle(io);
    co_await peer.send_payload(get_info_answer(request_id(*first)));
    next = co_await peer.next_message();
    co_await peer.send_payload(get_info_answer(request_id(*next)));
  });
  call(
      [&](Connected& c) -> asio::awaitable<void> {
        // The second call waits behind the first, since only one may be in flight.
        asio::co_spawn(io, c.client->get_info(current_context()),
                       [&](std::exception_ptr, Info outcome) { written = std::move(outcome); });
        // The calls are spawned in order, so this one has id 1, as the log checks below expect.
        asio::co_spawn(io, c.client->get_info(current_context()),
                       asio::bind_cancellation_slot(abandon.slot(), [&](std::exception_ptr, Info) {
                         queued_call_ended.set();
                       }));
        // `written` is filled by a completion handler, so this loop yields to the io_context until
        // that handler has run.
        while (!written)
          co_await settle(io);
        later = co_await c.client->get_info(current_context());
      },
      ClientConfig{.in_flight_limit = 1, .pending_capacity = 100});

  ASSERT_TRUE(run_until(io, [&] { return later.has_value(); }));
  EXPECT_EQ(server_id_of(*written), "lobby");
  ASSERT_TRUE(next);
  EXPECT_FALSE(is_cancel(*next));
  // Id 1 was given to the abandoned call, so the next request on the wire carries 2.
  EXPECT_EQ(request_id(*next), 2u);
  EXPECT_EQ(server_id_of(*later), "lobby");
  EXPECT_EQ(log.count_ending(Level::info, "VesperChat.get_info{request_id=1}: AbortRequest"), 1u);
  EXPECT_EQ(log.count_ending(Level::info, "VesperChat.get_info{request_id=1}: SendRequest"), 0u);
}

// The payloads of the frames in `bytes`, split by their length fields; whatever follows the last
// whole frame is left in `rest`.
std::vector<std::string> frames_of(std::string_view bytes, std::string_view& rest) {
  // Each element keeps its four header bytes, so that a test can compare a whole frame. Callers
  // that want the JSON use substr(4).
  std::vector<std::string> frames;
  while (bytes.size() >= 4) {
    // Going through uint8_t prevents sign extension where char is signed: the byte 0xDE becomes
    // 222 and not a huge value. The bytes 00 00 00 DE then give a length of 222.
    const auto byte = [&](std::size_t i) {
      return static_cast<std::uint32_t>(std::uint8_t(bytes[i]));
    };
    const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    // Subtracting from the size, which is at least 4 here, avoids the overflow that adding 4 to a
    // very large length could cause.
    if (bytes.size() - 4 < length) break;
    frames.emplace_back(bytes.substr(0, 4 + length));
    bytes.remove_prefix(4 + length);
  }
  rest = bytes;
  return frames;
}

// What the server reads of two abandoned calls, byte for byte: the one abandoned after its request
// was written is cancelled once, the one abandoned before the driver took it never reaches the
// wire at all. The order of posting on the one thread decides when each is abandoned.
TEST_F(CallMachinery, OnTheWireAnAbandonedCallIsCancelledOnceOrNeverSent) {
  LogCapture log(log_target, Level::debug);
  asio::cancellation_signal abandon_written, abandon_untaken;
  Signal written_call_ended(io);
  std::string wire;  // every byte the client wrote, until it closed the connection
  bool closed = false;
  std::optional<Info> later;

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto socket = co_await listener.accept();
        std::size_t answered = 0;
        bool first_abandoned = false;
        for (;;) {
          std::array<char, 4096> buffer;
          auto [error, n] = co_await socket.async_read_some(
              asio::buffer(buffer), asio::experimental::as_tuple(asio::use_awaitable));
          if (error) break;
          wire.append(buffer.data(), n);
          std::string_view rest;
          // All bytes received so far are split again after each read, since a read may end inside
          // a frame. `answered` counts the frames already dealt with, so none is handled twice.
          const auto frames = frames_of(wire, rest);
          // A complete first frame shows that the request was written. The flag keeps later reads
          // from emitting the signal again.
          if (!frames.empty() && !first_abandoned) {
            first_abandoned = true;
            abandon_written.emit(asio::cancellation_type::terminal);
          }
          // Every request after the first is answered, so that the client goes on.
          for (; answered < frames.size(); ++answered) {
            // Frame 0 is the request being abandoned, so it gets no answer.
            if (answered == 0) continue;
            auto message =
                json::decode<CallMessage<chat::VesperChatRequest>>(frames[answered].substr(4));
            // A cancel asks for no answer, and replying to it would name a request the client has
            // already given up.
            if (!message || is_cancel(*message)) continue;
            std::string answer;
            append_frame(answer, get_info_answer(request_id(*message)));
            co_await asio::async_write(socket, asio::buffer(answer), asio::use_awaitable);
          }
        }
        // Reading ends when the client closes the connection, so by now `wire` holds everything
        // the client sent.
        closed = true;
      },
      asio::detached);
  call([&](Connected& c) -> asio::awaitable<void> {
    asio::co_spawn(
        io, c.client->get_info(current_context()),
        asio::bind_cancellation_slot(abandon_written.slot(),
                                     [&](std::exception_ptr, Info) { written_call_ended.set(); }));
    // The first call must have ended before the second is made, so that ids 0, 1 and 2 belong to
    // the written, the untaken and the later call.
    co_await written_call_ended.wait();
    co_await asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          // Posted before the call is made, so it runs once the call is submitted and
          // before the driver's turn to take it comes.
          asio::post(io, [&] { abandon_untaken.emit(asio::cancellation_type::terminal); });
          (void)co_await c.client->get_info(current_context());
        },
        asio::bind_cancellation_slot(abandon_untaken.slot(),
                                     asio::experimental::as_tuple(asio::use_awaitable)));
    later = co_await c.client->get_info(current_context());
    c.client.reset();  // the connection closes, and the peer has read everything
  });

  ASSERT_TRUE(run_until(io, [&] { return closed; }));
  ASSERT_TRUE(later.has_value());
  EXPECT_EQ(server_id_of(*later), "lobby");
  std::string_view rest;
  const auto frames = frames_of(wire, rest);
  EXPECT_TRUE(rest.empty());
  // The three frames are request 0, its cancel, and request 2. A frame for id 1 would make it
  // four.
  ASSERT_EQ(frames.size(), 3u);
  const auto first = json::decode<CallMessage<chat::VesperChatRequest>>(frames[0].substr(4));
  ASSERT_TRUE(first && !is_cancel(*first));
  const auto& written = std::get<RequestMessage<chat::VesperChatRequest>>(*first);
  EXPECT_EQ(written.id, 0u);
  // The expected text is spelled out rather than encoded with the client's own code. The span id
  // is the one part taken from the request, since it differs from run to run.
  const std::string cancel =
      R"({"Cancel":{"trace_context":{"trace_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"span_id":)" +
      std::to_string(written.context.trace_context.span_id) +
      R"(,"sampling_decision":"Unsampled"},"request_id":0}})";
  // One byte is enough for the length: even with a span id of twenty digits the text has 153
  // bytes, so the upper three header bytes are zero.
  const std::string header{'\0', '\0', '\0', static_cast<char>(cancel.size())};
  EXPECT_EQ(frames[1], header + cancel);
  const auto last = json::decode<CallMessage<chat::VesperChatRequest>>(frames[2].substr(4));
  ASSERT_TRUE(last && !is_cancel(*last));
  EXPECT_EQ(request_id(*last), 2u) << "the call after the one never sent";
  EXPECT_EQ(log.count_ending(Level::info, "VesperChat.get_info{request_id=0}: CancelRequest"), 1u);
  EXPECT_EQ(log.count_ending(Level::info, "VesperChat.get_info{request_id=1}: AbortRequest"), 1u);
  EXPECT_EQ(log.count_ending(Level::info, "VesperChat.get_info{request_id=1}: SendRequest"), 0u);
  EXPECT_EQ(log.count_ending(Level::info, "VesperChat.get_info{request_id=1}: CancelRequest"), 0u);
}

TEST_F(CallMachinery, ExpiryGivesDeadlineExceededWithoutCancelAndIgnoresALateAnswer) {
  LogCapture log(log_target, Level::debug);
  Signal expired(io);
  std::optional<Info> expiring, later;
  std::optional<rpc::CallMessage<chat::VesperChatRequest>> next;

  serve([&](Peer& peer) -> asio::awaitable<void> {
    auto first = co_await peer.next_message();
    // Waiting for the signal makes the answer late for certain, without relying on a sleep. Its
    // server id "late" differs from "lobby", so it can't pass for the answer to the later call.
    co_await expired.wait();
    co_await peer.send_payload(get_info_answer(request_id(*first), "late"));
    // Had the expiry sent a cancel, it would be read here ahead of the later request.
    next = co_await peer.next_message();
    co_await peer.send_payload(get_info_answer(request_id(*next)));
  });
  call([&](Connected& c) -> asio::awaitable<void> {
    auto context = current_context();
    context.deadline = WallClock::now() + 100ms;
    expiring = co_await c.client->get_info(context);
    expired.set();
    later = co_await c.client->get_info(current_context());
  });

  ASSERT_TRUE(run_until(io, [&] { return later.has_value(); }));
  EXPECT_EQ(call_error_kind(*expiring), CallError::Kind::DeadlineExceeded);
  EXPECT_EQ(to_string(expiring->error()), "DeadlineExceeded");
  ASSERT_TRUE(next);
  EXPECT_FALSE(is_cancel(*next));
  EXPECT_EQ(server_id_of(*later), "lobby");
  EXPECT_EQ(log.count_ending(Level::err, "VesperChat.get_info{request_id=0}: DeadlineExceeded"),
            1u);
  // This message is logged at debug level and shows that the late answer was read and dropped,
  // with the connection still in use.
  EXPECT_EQ(log.count_ending(Level::debug, "No in-flight request found for request_id = 0."), 1u);
}

TEST_F(CallMachinery, APastDeadlineIsStillWrittenWithZeroTimeLeft) {
  std::optional<Info> outcome;
  std::optional<rpc::CallMessage<chat::VesperChatRequest>> request;

  serve([&](Peer& peer) -> asio::awaitable<void> { request = co_await peer.next_message(); });
  call([&](Connected& c) -> asio::awaitable<void> {
    auto context = current_context();
    // The deadline is a second in the past. The wire carries the time left, which is expected to
    // be zero rather than negative.
    context.deadline = WallClock::now() - 1s;
    outcome = co_await c.client->get_info(context);
  });

  // The outcome and the server's read can finish in either order, so both are awaited.
  ASSERT_TRUE(run_until(io, [&] { return outcome && request; }));
  EXPECT_EQ(call_error_kind(*outcome), CallError::Kind::DeadlineExceeded);
  EXPECT_EQ(std::get<RequestMessage<chat::VesperChatRequest>>(*request).context.deadline,
            (Duration{0, 0}));
}

TEST_F(CallMachinery, The1001stCallWaitsUntilOneCompletes) {
  LogCapture log(log_target, Level::debug);
  constexpr std::size_t calls = 1001;
  std::size_t succeeded = 0, finished = 0;
  bool held_back = false;
  std::optional<std::uint64_t> after_first_answer;

  serve([&](Peer& peer) -> asio::awaitable<void> {
    std::vector<std::uint64_t> ids;
    // Reading 1000 requests without answering fills the in-flight limit and leaves one call
    // waiting.
    for (std::size_t i = 0; i < 1000; ++i)
      ids.push_back(request_id(*co_await peer.next_message()));
    // The client gets some turns to write the last request before the check that it has not, which
    // would otherwise prove little.
    co_await settle(io);
    held_back = peer.nothing_more_received();
    co_await peer.send_payload(get_info_answer(ids.front()));
    after_first_answer = request_id(*co_await peer.next_message());
    ids.push_back(*after_first_answer);
    std::string answers;
    // ids[0] has been answered already, so this starts at 1 and sends the other 1000 answers in
    // one write.
    for (std::size_t i = 1; i < ids.size(); ++i)
      append_frame(answers, get_info_answer(ids[i]));
    co_await peer.send_raw(std::move(answers));
  });
  call([&](Connected& c) -> asio::awaitable<void> {
    for (std::size_t i = 0; i < calls; ++i) {
      asio::co_spawn(io, c.client->get_info(current_context()), [&](std::exception_ptr, Info o) {
        // Failures count as finished too, so a failing call ends the wait and shows up in
        // `succeeded` instead of running into the time limit.
        ++finished;
        if (o) ++succeeded;
      });
    }
    co_return;
  });

  ASSERT_TRUE(run_until(io, [&] { return finished == calls; }));
  EXPECT_TRUE(held_back);
  // Ids start at 0, so the 1001st call has id 1000.
  EXPECT_EQ(after_first_answer, 1000u);
  EXPECT_EQ(succeeded, calls);
  EXPECT_EQ(log.count_ending(Level::info, "At in-flight request capacity (1000/1000)."), 1u);
}

TEST_F(CallMachinery, EndOfStreamFailsWaitingAndLaterCallsWithShutdown) {
  LogCapture log(log_target, Level::debug);
  std::optional<Info> waiting, later;
  bool connected_after = true;

  serve([&](Peer& peer) -> asio::awaitable<void> {
    co_await peer.next_message();
    // The request has been read but not answered, so the first call is in flight when the stream
    // ends.
    peer.close();
  });
  call([&](Connected& c) -> asio::awaitable<void> {
    waiting = co_await c.client->get_info(current_context());
    later = co_await c.client->get_info(current_context());
    // There is no suspension between setting `later` and this line, so the value is in place by
    // the time run_until sees `later`.
    connected_after = c.client->is_connected();
  });

  ASSERT_TRUE(run_until(io, [&] { return later.has_value(); }));
  EXPECT_EQ(call_error_kind(*waiting), CallError::Kind::Shutdown);
  EXPECT_EQ(call_error_kind(*later), CallError::Kind::Shutdown);
  EXPECT_EQ(to_string(later->error()), "Shutdown");
  EXPECT_FALSE(connected_after);
  EXPECT_EQ(log.count_ending(Level::info, "Shutdown: read half closed, so shutting down."), 1u);
}

TEST_F(CallMachinery, MalformedAnswerFailsEveryCallInFlightWithReceive) {
  // The payloads range from no JSON at all to well-formed JSON that doesn't fit the expected
  // message. Some name request 0, yet both calls in flight are expected to fail.
  const struct {
    const char* name;
    std::string payload;
  } cases[] = {
      {"empty payload", ""},
      {"not JSON", "hello"},
      {"128 levels deep", std::string(128, '[') + std::string(128, ']')},
      {"wrong shape", R"({"request_id":0,"message":{"Ok":{"Bogus":1}}})"},
      {"missing member", R"({"request_id":0})"},
      {"unknown error code", R"({"request_id":0,"message":{"Ok":{"LeaveServer":{"Err":"Nope"}}}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log(log_target, Level::debug);
    // A malformed answer ends the connection, so every case gets its own io_context, listener and
    // client.
    OneConnection connection;
    std::vector<Info> outcomes;
    std::optional<Info> later;

    connection.serve([&](Peer& peer) -> asio::awaitable<void> {
      // Both requests are read before the bad payload goes out, so both calls are in flight when
      // it arrives.
      co_await peer.next_message();
      co_await peer.next_message();
      co_await peer.send_payload(c.payload);
      // Staying here keeps the socket open, so the failures come from the payload and not from the
      // end of the stream.
      co_await peer.next_payload();  // until the client goes away
    });
    connection.call([&](Connected& client) -> asio::awaitable<void> {
      for (int i = 0; i < 2; ++i) {
        asio::co_spawn(connection.io, client.client->get_info(current_context()),
                       [&](std::exception_ptr, Info o) { outcomes.push_back(std::move(o)); });
      }
      while (outcomes.size() < 2)
        co_await settle(connection.io);
      later = co_await client.client->get_info(current_context());
    });

    ASSERT_TRUE(run_until(connection.io, [&] { return later.has_value(); }));
    for (const auto& outcome : outcomes) {
      EXPECT_EQ(call_error_kind(outcome), CallError::Kind::Receive);
      EXPECT_TRUE(to_string(outcome.error()).starts_with("Receive(")) << to_string(outcome.error());
    }
    // The call made after the failure has no answer to misread; it finds the connection already
    // gone and reports Shutdown.
    EXPECT_EQ(call_error_kind(*later), CallError::Kind::Shutdown);
    EXPECT_EQ(log.count_ending(Level::info, "ReceiveError"), 2u);
    EXPECT_EQ(log.count_ending(Level::warn, "Connection broken: could not read from the transport"),
              1u);
  }
}

TEST_F(CallMachinery, AnswersSplitByteByByteOrMergedMatchTheirCallers) {
  for (const bool byte_by_byte : {false, true}) {
    SCOPED_TRACE(byte_by_byte ? "byte by byte" : "merged");
    OneConnection connection;
    std::optional<Info> first, second;

    connection.serve([&](Peer& peer) -> asio::awaitable<void> {
      // The calls are spawned in order on one thread, so `a` belongs to `first` and `b` to
      // `second`. Matching answers by arrival instead of by id would swap the two results.
      const auto a = request_id(*co_await peer.next_message());
      const auto b = request_id(*co_await peer.next_message());
      // Answered in the opposite order, each naming its own request.
      std::string bytes;
      append_frame(bytes, get_info_answer(b, "second"));
      append_frame(bytes, get_info_answer(a, "first"));
      if (byte_by_byte) {
        // Writing single bytes lets a read end inside a header or a payload, whereas the merged
        // write can deliver both frames at once.
        for (char byte : bytes)
          co_await peer.send_raw(std::string(1, byte));
      } else {
        co_await peer.send_raw(bytes);
      }
      // Waiting for the client to go away keeps the connection open until both answers have been
      // read.
      co_await peer.next_payload();
    });
    connection.call([&](Connected& c) -> asio::awaitable<void> {
      asio::co_spawn(connection.io, c.client->get_info(current_context()),
                     [&](std::exception_ptr, Info o) { first = std::move(o); });
      asio::co_spawn(connection.io, c.client->get_info(current_context()),
                     [&](std::exception_ptr, Info o) { second = std::move(o); });
      co_return;
    });

    ASSERT_TRUE(run_until(connection.io, [&] { return first && second; }));
    EXPECT_EQ(server_id_of(*first), "first");
    EXPECT_EQ(server_id_of(*second), "second");
  }
}

TEST_F(CallMachinery, AnAnswerOfAnotherVariantIsNoValidAnswer) {
  std::optional<Info> wrong, later;

  serve([&](Peer& peer) -> asio::awaitable<void> {
    co_await peer.next_message();
    // The payload is well formed and names the right request, but holds the result of another
    // method. That fails this call alone, and the connection goes on to serve the next one.
    co_await peer.send_payload(R"({"request_id":0,"message":{"Ok":{"IsUserAdmin":true}}})");
    co_await peer.next_message();
    co_await peer.send_payload(get_info_answer(1));
  });
  call([&](Connected& c) -> asio::awaitable<void> {
    wrong = co_await c.client->get_info(current_context());
    later = co_await c.client->get_info(current_context());
  });

  ASSERT_TRUE(run_until(io, [&] { return later.has_value(); }));
  // This has to stop the test on a success, since error() below may be used only on a failed
  // outcome.
  ASSERT_FALSE(*wrong);
  const auto* unexpected = std::get_if<UnexpectedResponse>(&wrong->error());
  ASSERT_NE(unexpected, nullptr);
  EXPECT_EQ(unexpected->expected, "GetInfo");
  EXPECT_EQ(unexpected->received, "IsUserAdmin");
  EXPECT_EQ(server_id_of(*later), "lobby");
}

TEST_F(CallMachinery, DroppingTheLastClientClosesTheConnection) {
  LogCapture log(log_target, Level::debug);
  bool server_saw_end = false;

  serve([&](Peer& peer) -> asio::awaitable<void> {
    co_await peer.next_message();
    co_await peer.send_payload(get_info_answer(0));
    // next_payload gives nothing once the stream ends, so this turns true when the client has
    // closed its end.
    server_saw_end = !(co_await peer.next_payload());
  });
  call([&](Connected& c) -> asio::awaitable<void> {
    // The call goes through a copy. Resetting the original leaves the copy as the last handle, and
    // the connection closes when it goes out of scope at the end of this body.
    auto copy = *c.client;
    (void)co_await copy.get_info(current_context());
    c.client.reset();
  });

  ASSERT_TRUE(run_until(io, [&] { return server_saw_end; }));
  EXPECT_EQ(
      log.count_ending(Level::info, "Shutdown: write half closed, and no requests in flight."), 1u);
}

TEST_F(CallMachinery, ConcurrentCallersOnManyThreadsEachGetTheirOwnAnswer) {
  constexpr std::size_t calls = 3000;
  // The counters are atomic because the callers update them from several threads.
  std::atomic<std::size_t> matched{0}, finished{0};

  serve([&](Peer& peer) -> asio::awaitable<void> {
    // The loop ends when the client closes the connection and next_message gives nothing.
    while (auto message = co_await peer.next_message()) {
      const auto id = request_id(*message);
      co_await peer.send_payload(get_info_answer(id, "s" + std::to_string(id)));
    }
  });
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto client = co_await chat::VesperChatClient::connect(listener.address());
        for (std::size_t i = 0; i < calls; ++i) {
          // Each caller runs on whichever thread picks it up, sharing one client.
          asio::co_spawn(
              io,
              [&, client = *client]() -> asio::awaitable<void> {
                // The coroutine holds its own copy of the client, so it doesn't depend on the
                // spawning coroutine, which may have finished by now.
                auto outcome = co_await client.get_info(current_context());
                if (outcome && outcome->server_id.starts_with("s")) ++matched;
                ++finished;
              },
              asio::detached);
        }
      },
      asio::detached);

  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      // The bounded run lets each thread look at `finished` again at least every 50 ms when idle.
      // The stopped() check ends the loop if the io_context runs out of work early, for instance
      // after a failed connect.
      while (finished < calls && !io.stopped())
        io.run_one_for(std::chrono::milliseconds(50));
    });
  }
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(finished, calls);
  EXPECT_EQ(matched, calls);
}

}  // namespace
}  // namespace vesper::rpc
