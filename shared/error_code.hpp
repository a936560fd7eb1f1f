#pragma once
// The one error vocabulary shared by the services and the client. The declaration order is the
// order the servers use; RPCError and UnableToConnectToServer are produced by the client itself.

#include <array>
#include <cstdint>
#include <string_view>

namespace vesper {

enum class ErrorCode : std::uint8_t {
  Error,
  Unauthorized,
  EmailTaken,
  UsernameTaken,
  InvalidLoginCode,
  InvalidImage,
  InvalidUsername,
  InvalidEmail,
  InvalidToken,
  UnableToConnectToMail,
  UnableToSendMail,
  AlreadyJoinedServer,
  NotInServer,
  MessageNotFound,
  RoomNotFound,
  UserNotFound,
  DepthTooLarge,
  MalformedDBResponse,
  RPCError,
  UnableToConnectToServer,
};

constexpr std::array<std::string_view, 20> enum_names(const ErrorCode*) {
  return {"Error",
          "Unauthorized",
          "EmailTaken",
          "UsernameTaken",
          "InvalidLoginCode",
          "InvalidImage",
          "InvalidUsername",
          "InvalidEmail",
          "InvalidToken",
          "UnableToConnectToMail",
          "UnableToSendMail",
          "AlreadyJoinedServer",
          "NotInServer",
          "MessageNotFound",
          "RoomNotFound",
          "UserNotFound",
          "DepthTooLarge",
          "MalformedDBResponse",
          "RPCError",
          "UnableToConnectToServer"};
}

// The bare variant name, as log lines write it.
constexpr std::string_view to_string(ErrorCode code) {
  constexpr auto names = enum_names(static_cast<const ErrorCode*>(nullptr));
  return names[static_cast<std::size_t>(code)];
}

}  // namespace vesper
