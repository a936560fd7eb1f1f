#pragma once
// vesper-call's logic: which request an operation name stands for, how the JSON arguments become
// that request, and how the outcome of one call becomes the tool's output.

#include <fmt/format.h>

#include <asio/awaitable.hpp>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <type_traits>
#include <variant>
#include <vector>

#include "auth/src/types/protocol.hpp"
#include "json/document.hpp"
#include "rpc/call_error.hpp"
#include "rpc/connect.hpp"
#include "rpc/service_client.hpp"
#include "server/src/types/protocol.hpp"

namespace vesper::call_tool {

template <class Service>
inline constexpr std::string_view service_name = "";
template <>
inline constexpr std::string_view service_name<auth::AuthService> = "VesperAuth";
template <>
inline constexpr std::string_view service_name<chat::ChatService> = "VesperChat";

// "CreateLoginFlow" -> "create_login_flow": the operation names follow the variant names.
inline std::string snake_case(std::string_view camel) {
  std::string snake;
  for (const char c : camel) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      if (!snake.empty()) snake += '_';
      snake += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      snake += c;
    }
  }
  return snake;
}

template <class Service>
constexpr const auto& request_names() {
  return json::Codec<typename Service::Request>::names;
}

// Every operation of a service, as typed on the command line: "VesperChat.get_info".
template <class Service>
std::vector<std::string> operations_of() {
  std::vector<std::string> operations;
  for (const std::string_view name : request_names<Service>()) {
    operations.push_back(fmt::format("{}.{}", service_name<Service>, snake_case(name)));
  }
  return operations;
}

enum class ServiceKind { Auth, Chat };

struct Operation {
  ServiceKind service;
  std::string_view variant;  // the request variant, for example "GetInfo"
};

template <class Service>
std::optional<std::string_view> variant_named(std::string_view operation) {
  for (const std::string_view name : request_names<Service>()) {
    if (snake_case(name) == operation) return name;
  }
  return std::nullopt;
}

// "VesperAuth.create_login_flow" -> {Auth, "CreateLoginFlow"}; otherwise a one-line complaint.
inline tl::expected<Operation, std::string> find_operation(std::string_view text) {
  const auto dot = text.find('.');
  const std::string_view service = text.substr(0, dot);
  const std::string_view operation = dot == std::string_view::npos ? "" : text.substr(dot + 1);
  std::optional<std::string_view> variant;
  ServiceKind kind = ServiceKind::Auth;
  if (service == service_name<auth::AuthService>) {
    kind = ServiceKind::Auth;
    variant = variant_named<auth::AuthService>(operation);
  } else if (service == service_name<chat::ChatService>) {
    kind = ServiceKind::Chat;
    variant = variant_named<chat::ChatService>(operation);
  } else {
    return tl::unexpected(fmt::format(
        "unknown service \"{}\": operations start with VesperAuth. or VesperChat.", service));
  }
  if (!variant) {
    return tl::unexpected(
        fmt::format("unknown operation \"{}\" (vesper-call --help lists them)", text));
  }
  return Operation{kind, *variant};
}

// The arguments are the members of the request, so they become {"Variant":arguments} and go
// through the same strict reader as everything on the wire.
template <class Request>
tl::expected<Request, std::string> read_request(std::string_view variant,
                                                std::string_view arguments) {
  json::Parser parser;
  const auto fail = [](const std::string& why) {
    return tl::unexpected("unreadable arguments: " + why);
  };
  // Checked on its own first, so that the arguments cannot close the wrapping object early.
  const auto parsed = parser.parse(arguments);
  if (!parsed) return fail(parsed.error().describe());
  if (parsed->type() != json::ElementType::OBJECT) {
    return fail("expected a JSON object of the request's members");
  }
  auto request = json::decode<Request>(parser, fmt::format("{{\"{}\":{}}}", variant, arguments));
  if (!request) return fail(request.error().describe());
  return std::move(*request);
}

template <class T>
struct is_either : std::false_type {};
template <class T>
struct is_either<tl::expected<T, ErrorCode>> : std::true_type {};

// The code of an answer that is a refusal ({"Err":...}). A bare ErrorCode, as the typing notices
// answer, is the answer's data and not a refusal.
template <class Response>
std::optional<ErrorCode> refusal_of(const Response& response) {
  return std::visit(
      [](const auto& answer) -> std::optional<ErrorCode> {
        if constexpr (is_either<std::decay_t<decltype(answer.value)>>::value) {
          if (!answer.value) return answer.value.error();
        }
        return std::nullopt;
      },
      response);
}

struct CallOutcome {
  std::string answer;  // JSON for standard output; empty when nothing came back
  std::string error;   // one line for standard error; empty on success
};

template <class Response>
CallOutcome outcome_of(std::string_view asked, const Response& response) {
  const std::string_view received = json::variant_name(response);
  if (received != asked) {
    return {json::encode(response),
            fmt::format("error: the server answered {} to {}", received, asked)};
  }
  CallOutcome outcome;
  outcome.answer =
      std::visit([](const auto& answer) { return json::encode(answer.value); }, response);
  if (const auto code = refusal_of(response))
    outcome.error = fmt::format("error: {}", to_string(*code));
  return outcome;
}

template <class Service>
asio::awaitable<CallOutcome> call_service(std::string address, std::string operation,
                                          std::string_view variant, std::string_view arguments) {
  auto request = read_request<typename Service::Request>(variant, arguments);
  if (!request) co_return CallOutcome{{}, std::move(request.error())};
  auto socket = co_await rpc::connect(address);
  if (!socket) {
    co_return CallOutcome{{}, fmt::format("cannot connect to {}: {}", address, socket.error())};
  }
  const auto client = rpc::new_client<Service>(rpc::ClientConfig{}, std::move(*socket));
  const auto response =
      co_await client.call(rpc::current_context(), std::move(*request), operation);
  if (!response) {
    co_return CallOutcome{
        {}, fmt::format("{} failed: {}", operation, rpc::to_string(response.error()))};
  }
  co_return outcome_of(variant, *response);
}

// Makes the one call that `operation` and `arguments` describe on a new connection to `address`.
inline asio::awaitable<CallOutcome> call(std::string address, std::string operation,
                                         std::string arguments) {
  const auto found = find_operation(operation);
  if (!found) co_return CallOutcome{{}, found.error()};
  if (found->service == ServiceKind::Auth) {
    co_return co_await call_service<auth::AuthService>(std::move(address), std::move(operation),
                                                       found->variant, arguments);
  }
  co_return co_await call_service<chat::ChatService>(std::move(address), std::move(operation),
                                                     found->variant, arguments);
}

}  // namespace vesper::call_tool
