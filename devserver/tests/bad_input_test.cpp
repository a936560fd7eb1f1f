// What travels on the wire, byte for byte, and what happens to a connection that sends something
// unreadable: it is closed, and everyone else is still served.

#include <gtest/gtest.h>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "devserver/tests/harness.hpp"
#include "rpc/connect.hpp"
#include "rpc/frame.hpp"

namespace vesper::devserver::testing {
namespace {

using asio::use_awaitable;
using asio::experimental::as_tuple;

// Sends `bytes` on a new connection (then ends the sending side when `finish` is set) and reads
// until the server closes the connection.
asio::awaitable<std::string> exchange(std::string address, std::string bytes, bool finish) {
  // The arguments are taken by value because they must live in the coroutine across its
  // suspensions.
  auto socket = co_await rpc::connect(address);
  // A failed connection throws, so that it cannot pass for the empty string that means "closed
  // without an answer".
  if (!socket) throw std::runtime_error(socket.error());
  co_await asio::async_write(*socket, asio::buffer(bytes), use_awaitable);
  // This ends only the sending direction, so answers can still be read. Without it, the loop below
  // ends only when the server closes or the connection fails.
  if (finish) socket->shutdown(asio::ip::tcp::socket::shutdown_send);
  std::string received;
  char buffer[4096];
  for (;;) {
    // as_tuple hands the error back as a value instead of throwing, since end of file is the
    // expected way out of this loop.
    auto [error, size] =
        co_await socket->async_read_some(asio::buffer(buffer), as_tuple(use_awaitable));
    // Bytes are kept before the error is looked at, so none that arrive with it are lost.
    received.append(buffer, size);
    if (error) co_return received;
  }
}

std::string frame(std::string_view payload) {
  std::string out;
  rpc::append_frame(out, payload);
  return out;
}

constexpr std::string_view get_info_request =
    R"({"Request":{"context":{"deadline":{"secs":9,"nanos":999912000},"trace_context":{"trace_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"span_id":7302519145367721123,"sampling_decision":"Unsampled"}},"id":0,"message":{"GetInfo":{}}}})";

TEST(DevServerWire, AnswersTheDocumentedFrameExactly) {
  Harness harness;
  // A cancel for a call that is not in flight changes nothing.
  const std::string stray_cancel = frame(
      R"({"Cancel":{"trace_context":{"trace_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"span_id":1,"sampling_decision":"Unsampled"},"request_id":5}})");
  const std::string request = frame(get_info_request);
  // The header is the payload length, most significant byte first: 0xDE is 222 bytes. The explicit
  // size 4 is needed because the literal begins with zero bytes, where a plain C string would end.
  ASSERT_EQ(request.substr(0, 4), std::string("\x00\x00\x00\xDE", 4));
  // Both frames go out in one write, so the server has to find the boundary between them itself.
  const std::string received =
      harness.run(exchange(harness.chat_server().address(), stray_cancel + request, true));
  // The answer is 0x43, or 67, bytes long. Comparing everything received also shows that the stray
  // cancel was not answered.
  EXPECT_EQ(received, std::string("\x00\x00\x00\x43", 4) +
                          R"({"request_id":0,"message":{"Ok":{"GetInfo":{"server_id":"lobby"}}}})");
}

TEST(DevServerWire, UnreadableFramesCloseOnlyTheirConnection) {
  const std::size_t limit = 1024;
  Harness harness({.max_payload = limit});
  // This connection is opened before any bad input and stays open through all the cases.
  const auto bystander = harness.connect_chat();
  // The brackets balance and take 400 bytes, so neither JSON syntax nor the 1024-byte limit is
  // what makes this payload unreadable.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  // Rows hold raw bytes rather than payloads because the last two are headers alone. 0x0401 is
  // 1025, one byte over the limit.
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"not JSON", frame("hello")},
      {"an empty payload", frame("")},
      {"an unknown request",
       frame(
           R"({"Request":{"context":{"deadline":{"secs":9,"nanos":0},"trace_context":{"trace_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"span_id":1,"sampling_decision":"Unsampled"}},"id":0,"message":{"Shout":{}}}})")},
      {"an unknown envelope", frame(R"({"Hello":{}})")},
      {"a request without an id",
       frame(
           R"({"Request":{"context":{"deadline":{"secs":9,"nanos":0},"trace_context":{"trace_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"span_id":1,"sampling_decision":"Unsampled"}},"message":{"GetInfo":{}}}})")},
      {"nesting too deep", frame(deep)},
      // Only the length header: the server must refuse before the payload arrives.
      {"a frame over the limit", std::string("\x00\x00\x04\x01", 4)},
      {"the largest announced frame", std::string("\xFF\xFF\xFF\xFF", 4)},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // The sending side stays open, so the close has to come from the server and not from an end of
    // input.
    EXPECT_EQ(harness.run(exchange(harness.chat_server().address(), test.bytes, false)), "")
        << "the connection closes without an answer";
    EXPECT_EQ(answer(harness.run(bystander.get_info(rpc::current_context()))).server_id, "lobby");
  }
  // The server must also still accept new connections, not just keep the old one.
  const auto newcomer = harness.connect_chat();
  EXPECT_EQ(answer(harness.run(newcomer.get_info(rpc::current_context()))).server_id, "lobby");
  const auto auth = harness.run(exchange(harness.auth_server().address(), frame("{"), false));
  EXPECT_EQ(auth, "") << "the authentication server guards its connections the same way";
}

TEST(DevServerWire, AFrameAtTheLimitIsServed) {
  const std::size_t limit = 1024;
  Harness harness({.max_payload = limit});
  std::string payload(get_info_request);
  // The limit counts the payload without its header: 222 bytes and 802 spaces make exactly 1024,
  // and 1028 bytes are sent.
  payload.append(limit - payload.size(), ' ');  // trailing whitespace is allowed
  const std::string received =
      harness.run(exchange(harness.chat_server().address(), frame(payload), true));
  // Skips the four header bytes. With fewer than four received, substr throws and the test fails.
  EXPECT_EQ(received.substr(4),
            R"({"request_id":0,"message":{"Ok":{"GetInfo":{"server_id":"lobby"}}}})");
}

}  // namespace
}  // namespace vesper::devserver::testing
