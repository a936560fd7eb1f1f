/*
 * Checks one call step by step and then as a whole: operation name to request variant, JSON
 * arguments to typed request, response to refusal code, and response to printed outcome. The tests
 * of single steps run from tables of cases and need no network. The last two spawn call() on an
 * io_context, first against a one-shot loopback server that shares the context and its single
 * thread, then with input that fails locally. Error texts are compared in full, by prefix or by
 * substring, so rewording a message in the tool can fail a test here.
 */
#include "tools/vesper-call/call.hpp"

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>
#include <chrono>

#include "rpc/frame.hpp"

namespace vesper::call_tool {
namespace {

// Both services have a "test" operation that maps to the variant "Test", so the variant name alone
// does not identify a request and the service is compared as well.
TEST(OperationNames, MapToTheirRequestVariants) {
  struct Case {
    std::string_view text;
    ServiceKind service;
    std::string_view variant;
  };
  const Case cases[] = {
      {"VesperAuth.test", ServiceKind::Auth, "Test"},
      {"VesperAuth.server_token_validation", ServiceKind::Auth, "ServerTokenValidation"},
      {"VesperAuth.create_login_flow", ServiceKind::Auth, "CreateLoginFlow"},
      {"VesperAuth.get_avatar_for_user", ServiceKind::Auth, "GetAvatarForUser"},
      {"VesperChat.test", ServiceKind::Chat, "Test"},
      {"VesperChat.get_info", ServiceKind::Chat, "GetInfo"},
      {"VesperChat.poll_events_since", ServiceKind::Chat, "PollEventsSince"},
      {"VesperChat.get_all_direct_replies", ServiceKind::Chat, "GetAllDirectReplies"},
      {"VesperChat.pardon_user", ServiceKind::Chat, "PardonUser"},
  };
  for (const auto& c : cases) {
    const auto found = find_operation(c.text);
    // ASSERT rather than EXPECT, because the lines below dereference found and must not run when
    // it holds an error.
    ASSERT_TRUE(found) << c.text << ": " << found.error();
    EXPECT_EQ(found->service, c.service) << c.text;
    EXPECT_EQ(found->variant, c.variant) << c.text;
  }
}

TEST(OperationNames, EveryListedOperationReachesItsOwnVariant) {
  // The service type travels as an empty type_identity value so that one generic lambda can serve
  // both services. A failed ASSERT returns from the lambda only, so the chat check still runs
  // after an auth failure.
  const auto check = [](auto service) {
    using Service = typename decltype(service)::type;
    const auto operations = operations_of<Service>();
    // Equal sizes are established first because the loop uses one index for both lists. This also
    // catches a variant that has no listed operation.
    ASSERT_EQ(operations.size(), std::size(request_names<Service>()));
    for (std::size_t i = 0; i < operations.size(); ++i) {
      const auto found = find_operation(operations[i]);
      ASSERT_TRUE(found) << operations[i];
      // The two lists must keep the same order: operation i has to resolve to request name i, not
      // merely to some valid variant.
      EXPECT_EQ(found->variant, request_names<Service>()[i]) << operations[i];
    }
  };
  check(std::type_identity<auth::AuthService>{});
  check(std::type_identity<chat::ChatService>{});
}

TEST(OperationNames, UnknownNamesAreRejected) {
  struct Case {
    std::string_view text;
    std::string_view complaint;
  };
  // Matching is exact and case-sensitive, and the service is judged before the operation.
  // "VesperChat" without a dot names a known service and fails on the operation, whereas
  // "get_info" without a dot is itself taken for the service.
  const Case cases[] = {
      {"VesperChat.GetInfo", "unknown operation \"VesperChat.GetInfo\""},
      {"VesperChat.getinfo", "unknown operation"},
      {"VesperChat.get_infos", "unknown operation"},
      {"VesperChat._get_info", "unknown operation"},
      {"VesperChat.create_login_flow", "unknown operation"},  // an operation of the other service
      {"VesperAuth.get_info", "unknown operation"},
      {"VesperChat.", "unknown operation"},
      {"VesperChat", "unknown operation"},
      {"vesperchat.get_info", "unknown service \"vesperchat\""},
      {"get_info", "unknown service"},
      {"", "unknown service"},
  };
  for (const auto& c : cases) {
    const auto found = find_operation(c.text);
    ASSERT_FALSE(found) << c.text;
    EXPECT_NE(found.error().find(c.complaint), std::string::npos) << found.error();
  }
}

TEST(Arguments, BecomeTheNamedRequest) {
  // A JSON null for email must read as the value-initialised member, and the spaces in " { } "
  // must not matter.
  EXPECT_EQ(read_request<auth::VesperAuthRequest>("CreateLoginFlow",
                                                  R"({"username":"@bob:localhost","email":null})"),
            auth::VesperAuthRequest(auth::requests::CreateLoginFlow{"@bob:localhost", {}}));
  EXPECT_EQ(read_request<chat::VesperChatRequest>("GetInfo", " { } "),
            chat::VesperChatRequest(chat::requests::GetInfo{}));
}

TEST(Arguments, RejectionsDescribeTheFault) {
  struct Case {
    std::string_view variant;
    std::string_view arguments;
    std::string_view complaint;
  };
  // The paths in the expected messages begin with the variant, as in .FinishLoginFlow.login_code,
  // because the arguments are read as the value of a member with that name. An array or a bare
  // null is refused even where valid JSON, since only an object can name its members.
  const Case cases[] = {
      {"FinishLoginFlow", R"({"username":"a"})",
       R"(FinishLoginFlow is missing member "login_code")"},
      {"FinishLoginFlow", R"({"username":"a","login_code":-1})",
       "expected an unsigned 32-bit integer at .FinishLoginFlow.login_code"},
      {"CreateLoginFlow", R"({"username":5})", "expected a string at .CreateLoginFlow.username"},
      {"CreateLoginFlow", R"({"username":"a","username":"b"})", R"(member "username" given twice)"},
      {"CreateLoginFlow", R"(["a",null])", "expected a JSON object"},
      {"CreateLoginFlow", "null", "expected a JSON object"},
      {"CreateLoginFlow", "{", ""},
      {"CreateLoginFlow", "", ""},
      // Arguments that would close the wrapping object early are refused as they stand.
      {"CreateLoginFlow", R"({}},"Test":{"name":"x"})", ""},
  };
  for (const auto& c : cases) {
    const auto request = read_request<auth::VesperAuthRequest>(c.variant, c.arguments);
    ASSERT_FALSE(request) << c.arguments;
    // Each rejection carries this prefix, which tells the user that the arguments are at fault and
    // not the service.
    EXPECT_TRUE(request.error().starts_with("unreadable arguments: ")) << request.error();
    EXPECT_NE(request.error().find(c.complaint), std::string::npos) << request.error();
  }
}

TEST(Refusals, OnlyAnErrInsideAnEitherIsARefusal) {
  using namespace chat::responses;
  // An error code counts as a refusal only when it is the unexpected side of an Either.
  // LeaveServer with a default Either<void> is therefore a success, although it has no value to
  // show.
  const std::pair<chat::VesperChatResponse, std::optional<ErrorCode>> chat_cases[] = {
      {GetInfo{{"lobby"}}, std::nullopt},
      {JoinServer{tl::unexpected(ErrorCode::NotInServer)}, ErrorCode::NotInServer},
      {LeaveServer{chat::Either<void>{}}, std::nullopt},
      {GetRooms{tl::unexpected(ErrorCode::Unauthorized)}, ErrorCode::Unauthorized},
      {StartTyping{ErrorCode::Error}, std::nullopt},  // a bare code is the answer itself
  };
  for (const auto& [response, expected] : chat_cases) {
    EXPECT_EQ(refusal_of(response), expected) << json::encode(response);
  }
  // A token validation of false is a negative answer, not a refusal, so it must give no error
  // code.
  const std::pair<auth::VesperAuthResponse, std::optional<ErrorCode>> auth_cases[] = {
      {auth::responses::CreateLoginFlow{tl::unexpected(ErrorCode::UserNotFound)},
       ErrorCode::UserNotFound},
      {auth::responses::FinishLoginFlow{std::string("token")}, std::nullopt},
      {auth::responses::ServerTokenValidation{false}, std::nullopt},
  };
  // The encoded response is added to the failure message because the loop gives no other hint of
  // which case failed.
  for (const auto& [response, expected] : auth_cases) {
    EXPECT_EQ(refusal_of(response), expected) << json::encode(response);
  }
}

TEST(Outcome, PrintsThePayloadAndNamesARefusalOrAWrongAnswer) {
  struct Case {
    std::string_view asked;
    chat::VesperChatResponse response;
    std::string_view answer;
    std::string_view error;
  };
  // A matching answer is printed without its variant name, so GetInfo gives {"server_id":"lobby"}.
  // An answer of another variant keeps the name, as in {"IsUserAdmin":true}, because the payload
  // alone would not show what arrived. A refusal fills both answer and error.
  const Case cases[] = {
      {"GetInfo", chat::responses::GetInfo{{"lobby"}}, R"({"server_id":"lobby"})", ""},
      {"LeaveServer", chat::responses::LeaveServer{tl::unexpected(ErrorCode::NotInServer)},
       R"({"Err":"NotInServer"})", "error: NotInServer"},
      {"StartTyping", chat::responses::StartTyping{ErrorCode::Error}, R"("Error")", ""},
      {"GetInfo", chat::responses::IsUserAdmin{true}, R"({"IsUserAdmin":true})",
       "error: the server answered IsUserAdmin to GetInfo"},
  };
  for (const auto& c : cases) {
    const auto outcome = outcome_of(c.asked, c.response);
    EXPECT_EQ(outcome.answer, c.answer);
    EXPECT_EQ(outcome.error, c.error);
  }
}

// Takes one connection, reads one request frame, answers with `answer` and holds the connection
// until the client hangs up.
asio::awaitable<void> answer_once(asio::ip::tcp::acceptor& acceptor, std::string answer,
                                  std::string& received) {
  // The acceptor and received are references into the caller, so both must outlive this coroutine;
  // answer is taken by value and lives in the coroutine frame.
  auto socket = co_await acceptor.async_accept(asio::use_awaitable);
  unsigned char header[4];
  co_await asio::async_read(socket, asio::buffer(header), asio::use_awaitable);
  // The header is the body length with the highest byte first: bytes 0, 0, 1, 44 give 256 + 44 =
  // 300. Each byte is widened to an unsigned 32-bit value before shifting, since otherwise it
  // would be promoted to int and a first byte of 128 or more would reach the sign bit. The resize
  // must come before the next read, which fills exactly the buffer's size.
  received.resize(std::uint32_t{header[0]} << 24 | std::uint32_t{header[1]} << 16 |
                  std::uint32_t{header[2]} << 8 | std::uint32_t{header[3]});
  co_await asio::async_read(socket, asio::buffer(received), asio::use_awaitable);
  std::string frame;
  rpc::append_frame(frame, answer);
  co_await asio::async_write(socket, asio::buffer(frame), asio::use_awaitable);
  // The client's hang-up ends this read with an error. as_tuple delivers that error as a value;
  // without it the read would throw and the spawn handler would leave served false.
  char byte;
  (void)co_await socket.async_read_some(asio::buffer(&byte, 1),
                                        asio::experimental::as_tuple(asio::use_awaitable));
}

TEST(Call, AgainstALoopbackServer) {
  struct Case {
    std::string operation;
    std::string arguments;
    std::string server_answer;
    std::string request_ends_with;
    std::string answer;
    std::string error;
  };
  // An Err inside Ok is the service's own refusal and is still printed as the answer. An Err
  // directly under message means the call failed, and the error then names the operation.
  const Case cases[] = {
      {"VesperChat.get_info", "{}",
       R"({"request_id":0,"message":{"Ok":{"GetInfo":{"server_id":"lobby"}}}})",
       R"("id":0,"message":{"GetInfo":{}}}})", R"({"server_id":"lobby"})", ""},
      {"VesperAuth.create_login_flow", R"({"username":"@bob:localhost","email":null})",
       R"({"request_id":0,"message":{"Ok":{"CreateLoginFlow":{"Err":"UserNotFound"}}}})",
       R"("id":0,"message":{"CreateLoginFlow":{"username":"@bob:localhost","email":null}}}})",
       R"({"Err":"UserNotFound"})", "error: UserNotFound"},
      {"VesperChat.get_info", "{}",
       R"({"request_id":0,"message":{"Err":{"kind":16,"detail":"internal failure"}}})",
       R"("message":{"GetInfo":{}}}})", "",
       "VesperChat.get_info failed: Server(Other: internal failure)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.server_answer);
    // A new context for each case, because one that has run out of work is stopped and would need
    // a restart before it could run again.
    asio::io_context io;
    // Port 0 lets the system pick a free port, which local_endpoint then reports. The constructor
    // also binds and listens, so the client can connect even before async_accept has started.
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    const auto address = fmt::format("127.0.0.1:{}", acceptor.local_endpoint().port());

    std::string received;
    bool served = false;
    // served becomes true only if the server coroutine finishes without an exception; a failure or
    // a timeout leaves it false.
    asio::co_spawn(io, answer_once(acceptor, c.server_answer, received),
                   [&](std::exception_ptr failure) { served = !failure; });
    // The optional tells a call that threw or never finished from one that returned a default
    // CallOutcome.
    std::optional<CallOutcome> outcome;
    asio::co_spawn(io, call(address, c.operation, c.arguments),
                   [&](std::exception_ptr failure, CallOutcome result) {
                     if (!failure) outcome = std::move(result);
                   });
    io.run_for(std::chrono::seconds(10));  // a bound only: both ends finish on their own

    ASSERT_TRUE(outcome);
    EXPECT_TRUE(served);
    // Only the tail is compared, which pins the id and the message without fixing how the request
    // frame begins.
    EXPECT_TRUE(received.ends_with(c.request_ends_with)) << received;
    EXPECT_EQ(outcome->answer, c.answer);
    EXPECT_EQ(outcome->error, c.error);
  }
}

TEST(Call, LocalFailuresComeBeforeAnyConnection) {
  struct Case {
    std::string operation;
    std::string arguments;
    std::string error;
  };
  // All cases share the address "nowhere", which has no port and cannot be parsed. The first two
  // still report the operation or the arguments, which proves that those are checked before the
  // address; the third has both right and so reaches the address error.
  const Case cases[] = {
      {"VesperChat.get_infos", "{}", "unknown operation \"VesperChat.get_infos\""},
      {"VesperChat.get_user", "{}", "unreadable arguments: GetUser is missing member \"userid\""},
      {"VesperChat.get_info", "{}", "cannot connect to nowhere: invalid socket address"},
  };
  for (const auto& c : cases) {
    asio::io_context io;
    std::optional<CallOutcome> outcome;
    asio::co_spawn(io, call("nowhere", c.operation, c.arguments),
                   [&](std::exception_ptr failure, CallOutcome result) {
                     if (!failure) outcome = std::move(result);
                   });
    io.run_for(std::chrono::seconds(10));
    ASSERT_TRUE(outcome) << c.operation;
    EXPECT_EQ(outcome->answer, "");
    // A prefix is enough here, so a message may carry further detail after the expected text.
    EXPECT_TRUE(outcome->error.starts_with(c.error)) << outcome->error;
  }
}

}  // namespace
}  // namespace vesper::call_tool
