// The jobs of the server list, the room list and the add-room dialog against a scripted chat
// server: what each one reports for every kind of answer.

#include "src/ui/gui/chat_jobs.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <atomic>
#include <chrono>
#include <functional>

#include "app/servers.hpp"

namespace vesper::testing_support {
namespace {

using chat::VesperChatRequest;
using chat::VesperChatResponse;
namespace responses = chat::responses;

// What the leave-server, delete-room and create-room jobs sent back, once all three have ended.
struct Reports {
  std::optional<app::LeaveServerResult> left;
  std::optional<app::DeleteRoomResult> deleted;
  std::optional<app::AddRoomResult> added;
  // Lets a test tell a job that stayed silent after an answer from one that never asked.
  int requests_seen = 0;
};

// Takes the one message a job may have sent. A second message or a lost one fails the test, while
// a channel with nothing in it gives nullopt and leaves the judgement to the caller.
template <class T>
std::optional<T> only_message(app::Receiver<T>& receiver) {
  auto received = receiver.try_receive();
  EXPECT_TRUE(std::holds_alternative<app::Empty>(receiver.try_receive())) << "a second message";
  // Alternative 2 holds the message itself. Of the others, Empty alone is accepted as "nothing was
  // reported".
  if (received.index() != 2) {
    EXPECT_TRUE(std::holds_alternative<app::Empty>(received)) << "a loss reported";
    return std::nullopt;
  }
  return std::move(std::get<2>(received));
}

// Runs the three jobs on a private io_context until they and their connection have ended: the
// connection closes with the last client handle, so `run` returns once every job is done.
Reports run_jobs(std::function<VesperChatResponse(const VesperChatRequest&)> answer) {
  // Declared before the server, whose handler refers to it, so the counter outlives the server
  // when this function returns.
  std::atomic<int> seen = 0;
  ScriptedChatServer server{[&](const VesperChatRequest& request) {
    ++seen;
    return answer(request);
  }};
  app::ResultChannel<app::LeaveServerResult> left{nullptr};
  app::ResultChannel<app::DeleteRoomResult> deleted{nullptr};
  app::ResultChannel<app::AddRoomResult> added{nullptr};

  asio::io_context io;
  const auto executor = io.get_executor();
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto client = co_await chat::VesperChatClient::connect(server.address());
        // Without a connection no job starts, the io_context runs out of work at once, and the
        // three reports come back empty beside the recorded failure.
        if (!client) {
          ADD_FAILURE() << client.error();
          co_return;
        }
        const app::CServer record{.chat_client = *client,
                                  .server_id = "lobby",
                                  .domain = "127.0.0.1",
                                  .port = server.port()};
        // The three calls are not awaited: this coroutine ends while the jobs go on, dropping its
        // own client handle and `record`. A job that needs either of them later must hold its own
        // copy.
        ui::gui::leave_server(executor, *client, "lobby", "127.0.0.1", server.port(), "token",
                              "@ann:127.0.0.1", left.sender);
        ui::gui::delete_room(executor, record, "token", "@ann:127.0.0.1", "general",
                             deleted.sender);
        ui::gui::create_room(executor, record, "token", "@ann:127.0.0.1", "dev", false, false,
                             added.sender);
      },
      asio::detached);
  // Returns early once no work is left, so the 20 seconds are spent only on a job that hangs. In
  // that case the context is not stopped and the next check fails.
  io.run_for(std::chrono::seconds(20));
  EXPECT_TRUE(io.stopped()) << "a job did not end";

  return Reports{.left = only_message(left.receiver),
                 .deleted = only_message(deleted.receiver),
                 .added = only_message(added.receiver),
                 .requests_seen = seen.load()};
}

// The three requests seen show that the jobs did ask, so the missing reports come from the kind of
// answer and not from a failed connection.
TEST(ChatJobs, AnAnswerOfTheWrongKindEndsTheJobWithoutAReport) {
  const auto reports =
      run_jobs([](const VesperChatRequest&) { return responses::Test{"not what was asked"}; });
  EXPECT_EQ(reports.requests_seen, 3);
  EXPECT_FALSE(reports.left.has_value());
  EXPECT_FALSE(reports.deleted.has_value());
  EXPECT_FALSE(reports.added.has_value());
}

TEST(ChatJobs, ARefusalIsReportedWithItsCode) {
  const auto reports = run_jobs([](const VesperChatRequest& request) -> VesperChatResponse {
    // One value serves all three answers, as each response is built from the same unexpected error
    // code.
    const auto refused = tl::unexpected(ErrorCode::Unauthorized);
    if (std::holds_alternative<chat::requests::LeaveServer>(request))
      return responses::LeaveServer{refused};
    if (std::holds_alternative<chat::requests::DeleteRoom>(request))
      return responses::DeleteRoom{refused};
    return responses::CreateRoom{refused};
  });
  // Two layers are checked: first that a report came at all, then that it holds an error. Both
  // must stop the test, because error() may not be called on a result that holds a value.
  ASSERT_TRUE(reports.left && reports.deleted && reports.added);
  ASSERT_FALSE(*reports.left || *reports.deleted || *reports.added);
  EXPECT_EQ(reports.left->error(), ErrorCode::Unauthorized);
  EXPECT_EQ(reports.deleted->error(), ErrorCode::Unauthorized);
  EXPECT_EQ(reports.added->error(), ErrorCode::Unauthorized);
}

}  // namespace
}  // namespace vesper::testing_support
