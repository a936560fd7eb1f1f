/*
 * Implements the chat client by turning an operation's arguments into a request struct and handing
 * it to call_expecting along with the response type that must come back. The operations are plain
 * functions, not coroutines: they return an awaitable, and the request id is taken and the request
 * submitted once the caller awaits it. A result has an outer layer for a failed call or a wrong
 * variant and, where the answer is an Either, an inner one for the service's refusal. connect is
 * the coroutine that produces a client in the first place, from a socket that was opened
 * successfully.
 */
#include "server/src/types/client.hpp"

#include "rpc/connect.hpp"
#include "rpc/typed_call_impl.hpp"

namespace vesper::rpc {
// Emits the members that client.hpp declares extern, so other sources link against this copy and
// do without the coroutine code. An explicit instantiation leaves out member templates such as
// call_mapped; the operations below instantiate those, which is why their bodies belong in this
// source and not in the header.
template class ServiceClient<chat::ChatService>;
// new_client is a free function template, so instantiating the class does not cover it; it needs
// its own instantiation to match the extern declaration in the header.
template ServiceClient<chat::ChatService> new_client<chat::ChatService>(const ClientConfig&,
                                                                        asio::ip::tcp::socket);
}  // namespace vesper::rpc

namespace vesper::chat {

using rpc::call_expecting;
using rpc::CallContext;
using rpc::Operation;

// Both parameters are taken by value, so they live in the coroutine frame and stay valid across
// the wait for the socket.
asio::awaitable<tl::expected<VesperChatClient, std::string>> VesperChatClient::connect(
    std::string address, rpc::ClientConfig config) {
  auto socket = co_await rpc::connect(std::move(address));
  // A failed attempt ends here, before a driver is started, and its error text is moved out to the
  // caller.
  if (!socket) co_return tl::unexpected(std::move(socket.error()));
  // new_client calls start() on the connection before it returns, so the caller has no separate
  // step to take before making calls.
  co_return VesperChatClient(rpc::new_client<ChatService>(config, std::move(*socket)));
}

// client_ is passed by value and the copy shares the handle, so the returned awaitable keeps that
// handle alive even if this object is destroyed before the await. The call name is a literal
// because it has to outlive the call.
asio::awaitable<Operation<ServerInfo>> VesperChatClient::get_info(CallContext context) const {
  return call_expecting<responses::GetInfo>(client_, context, requests::GetInfo{},
                                            "VesperChat.get_info");
}

asio::awaitable<Operation<bool>> VesperChatClient::is_user_admin(CallContext context,
                                                                 std::string stoken) const {
  // The answer is a bare bool: false is a successful operation, and only a failed call or a wrong
  // variant fills the error side.
  return call_expecting<responses::IsUserAdmin>(
      client_, context, requests::IsUserAdmin{std::move(stoken)}, "VesperChat.is_user_admin");
}

asio::awaitable<Operation<bool>> VesperChatClient::is_user_owner(CallContext context,
                                                                 std::string stoken) const {
  // IsUserOwner and IsUserAdmin both carry a bool but are distinct types, so an IsUserAdmin answer
  // to this request is reported as UnexpectedResponse and not taken for ownership.
  return call_expecting<responses::IsUserOwner>(
      client_, context, requests::IsUserOwner{std::move(stoken)}, "VesperChat.is_user_owner");
}

asio::awaitable<Operation<Either<User>>> VesperChatClient::join_server(CallContext context,
                                                                       std::string stoken,
                                                                       std::string userid) const {
  // The braces fill JoinServer by position, stoken before userid. Both are strings, so swapping
  // them would compile and send each under the other's key.
  return call_expecting<responses::JoinServer>(
      client_, context, requests::JoinServer{std::move(stoken), std::move(userid)},
      "VesperChat.join_server");
}

asio::awaitable<Operation<Either<void>>> VesperChatClient::leave_server(CallContext context,
                                                                        std::string stoken,
                                                                        std::string userid) const {
  // Either<void> has no value to hand over on success, yet it still has to be tested: a refusal
  // arrives as a successful operation that holds an ErrorCode.
  return call_expecting<responses::LeaveServer>(
      client_, context, requests::LeaveServer{std::move(stoken), std::move(userid)},
      "VesperChat.leave_server");
}

asio::awaitable<Operation<Either<std::vector<Room>>>> VesperChatClient::get_rooms(
    CallContext context, std::string stoken, std::string userid) const {
  return call_expecting<responses::GetRooms>(
      client_, context, requests::GetRooms{std::move(stoken), std::move(userid)},
      "VesperChat.get_rooms");
}

asio::awaitable<Operation<Either<Room>>> VesperChatClient::create_room(CallContext context,
                                                                       std::string stoken,
                                                                       std::string userid,
                                                                       Room room) const {
  // The Room in the answer is the one the service sent back, so callers should go on with that one
  // and not assume it equals the argument.
  return call_expecting<responses::CreateRoom>(
      client_, context, requests::CreateRoom{std::move(stoken), std::move(userid), std::move(room)},
      "VesperChat.create_room");
}

asio::awaitable<Operation<Either<void>>> VesperChatClient::delete_room(CallContext context,
                                                                       std::string stoken,
                                                                       std::string userid,
                                                                       std::string roomid) const {
  return call_expecting<responses::DeleteRoom>(
      client_, context,
      requests::DeleteRoom{std::move(stoken), std::move(userid), std::move(roomid)},
      "VesperChat.delete_room");
}

asio::awaitable<Operation<Either<User>>> VesperChatClient::get_user(CallContext context,
                                                                    std::string userid) const {
  return call_expecting<responses::GetUser>(client_, context, requests::GetUser{std::move(userid)},
                                            "VesperChat.get_user");
}

asio::awaitable<Operation<Either<Message>>> VesperChatClient::send_message(CallContext context,
                                                                           std::string stoken,
                                                                           Message message) const {
  // The request has no userid field of its own; beside the stoken, only the message is sent.
  return call_expecting<responses::SendMessage>(
      client_, context, requests::SendMessage{std::move(stoken), std::move(message)},
      "VesperChat.send_message");
}

asio::awaitable<Operation<Either<std::vector<Message>>>> VesperChatClient::get_messages_since(
    CallContext context, std::string stoken, std::string userid, std::int64_t id) const {
  // id is passed on as given, with no range check on this side, and the answer is not filtered
  // here either.
  return call_expecting<responses::GetMessagesSince>(
      client_, context, requests::GetMessagesSince{std::move(stoken), std::move(userid), id},
      "VesperChat.get_messages_since");
}

asio::awaitable<Operation<std::vector<std::pair<std::uint32_t, Event>>>>
VesperChatClient::poll_events_since(CallContext context, std::uint32_t index) const {
  // The payload is a plain vector and not an Either, so this answer has no place for an ErrorCode.
  return call_expecting<responses::PollEventsSince>(
      client_, context, requests::PollEventsSince{index}, "VesperChat.poll_events_since");
}

asio::awaitable<Operation<Either<std::vector<User>>>> VesperChatClient::get_users(
    CallContext context) const {
  return call_expecting<responses::GetUsers>(client_, context, requests::GetUsers{},
                                             "VesperChat.get_users");
}

asio::awaitable<Operation<Either<void>>> VesperChatClient::promote_user(CallContext context,
                                                                        std::string stoken,
                                                                        std::string admin_userid,
                                                                        std::string userid) const {
  return call_expecting<responses::PromoteUser>(
      client_, context,
      requests::PromoteUser{std::move(stoken), std::move(admin_userid), std::move(userid)},
      "VesperChat.promote_user");
}

asio::awaitable<Operation<Either<void>>> VesperChatClient::demote_user(CallContext context,
                                                                       std::string stoken,
                                                                       std::string owner_userid,
                                                                       std::string userid) const {
  // Differs from promote_user in its second field, which is owner_userid; the argument still goes
  // in the middle position.
  return call_expecting<responses::DemoteUser>(
      client_, context,
      requests::DemoteUser{std::move(stoken), std::move(owner_userid), std::move(userid)},
      "VesperChat.demote_user");
}

asio::awaitable<Operation<Either<void>>> VesperChatClient::kick_user(CallContext context,
                                                                     std::string stoken,
                                                                     std::string admin_userid,
                                                                     std::string userid) const {
  // If the service refuses a kick, the outer result holds a value and the inner one holds the
  // ErrorCode, so testing the outer result alone would read as success.
  return call_expecting<responses::KickUser>(
      client_, context,
      requests::KickUser{std::move(stoken), std::move(admin_userid), std::move(userid)},
      "VesperChat.kick_user");
}

asio::awaitable<Operation<Either<void>>> VesperChatClient::ban_user(CallContext context,
                                                                    std::string stoken,
                                                                    std::string admin_userid,
                                                                    std::string userid) const {
  return call_expecting<responses::BanUser>(
      client_, context,
      requests::BanUser{std::move(stoken), std::move(admin_userid), std::move(userid)},
      "VesperChat.ban_user");
}

asio::awaitable<Operation<Either<void>>> VesperChatClient::pardon_user(CallContext context,
                                                                       std::string stoken,
                                                                       std::string admin_userid,
                                                                       std::string userid) const {
  return call_expecting<responses::PardonUser>(
      client_, context,
      requests::PardonUser{std::move(stoken), std::move(admin_userid), std::move(userid)},
      "VesperChat.pardon_user");
}

}  // namespace vesper::chat
