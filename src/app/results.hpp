#pragma once
// What the background jobs report on the result channels.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "server/src/types/records.hpp"
#include "shared/error_code.hpp"
#include "src/types/c_server.hpp"
#include "src/types/c_user.hpp"
#include "src/types/server_address.hpp"

namespace vesper::app {

using types::CServer;
using types::CUser;
using types::ServerAddress;

// The server a leave-server job left.
struct LeftServer {
  std::string server_id;
  std::string domain;
  std::uint16_t port = 0;
  bool operator==(const LeftServer&) const = default;
};

// One answer of a server's event poller: every event it carried, in the order received, each with
// its index in the server's event stream. One message per answer, so a long history cannot
// overflow the channel.
struct EventBatch {
  std::string server_id;
  std::vector<std::pair<std::int64_t, chat::Event>> events;
  ServerAddress address;  // the address polled: its events belong to the records there only
  // Received after the poller had caught up with the server's history on its connection: news,
  // not the history a first answer (or the first answers after a reconnection) brings.
  bool live = false;
};

// Why a joined server could not be fetched, so that the frame step can log it, keep it for the
// window and try again.
struct ServerFetchFailure {
  std::string address;
  std::optional<ErrorCode> code;  // what the fetch reports, where its failure table reports one
  std::string reason;             // the failure in words
  std::uint64_t fetch_sequence = 0;
};

// Why a join did not succeed, so that the frame step can log it and, unless the server refused
// it, try again.
struct JoinFailure {
  std::string address;
  std::optional<ErrorCode> code;  // what the job reports, where its failure table reports one
  bool refused = false;           // the server answered with `code`: joining again will not help
  std::string reason;             // the failure in words
  std::string token;              // of the account that tried: no other account tries again
};

// A change in whether an event poller reaches its server.
struct PollerState {
  ServerAddress address;
  bool connected = false;
  std::string reason;                                    // why not, when not connected
  std::chrono::system_clock::time_point next_attempt{};  // when not connected
};

// A text the composer handed to a send job that could not deliver it, so it can be offered again.
struct UnsentMessage {
  std::string username;  // the account that wrote it: no other is offered it
  std::string server_id;
  std::string roomid;
  std::string text;
};

using LoginFlowResult = tl::expected<void, ErrorCode>;
using LoginTokenResult = tl::expected<std::string, ErrorCode>;  // the account token
using UserDataResult = tl::expected<CUser, ErrorCode>;
using AddServerResult = tl::expected<std::string, ErrorCode>;  // the added server's address
using RemoveServerResult = tl::expected<void, ErrorCode>;
using JoinServerResult = tl::expected<std::string, JoinFailure>;  // the joined address
using LeaveServerResult = tl::expected<LeftServer, ErrorCode>;
using ServerDataResult = tl::expected<CServer, ServerFetchFailure>;
using AddRoomResult = tl::expected<CServer, ErrorCode>;     // the server the room was created on
using DeleteRoomResult = tl::expected<CServer, ErrorCode>;  // the server the room was deleted on
using RoomsDataResult = tl::expected<std::pair<CServer, std::vector<chat::Room>>, ErrorCode>;

}  // namespace vesper::app
