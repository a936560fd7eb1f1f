/*
 * Declares a client that is a thin value over one ServiceClient: copies share the same connection,
 * and the operations are const because they leave the object itself unchanged. connect opens a new
 * connection, while the constructor wraps a handle that already exists. An operation returns an
 * awaitable that submits its request when awaited and yields an Operation, whose error side covers
 * the call but not a refusal by the service.
 */
#pragma once
// VesperChatClient: the chat service's operations that the client uses, over one connection.

#include <asio/awaitable.hpp>
#include <string>

#include "rpc/service_client.hpp"
#include "rpc/typed_call.hpp"
#include "server/src/types/protocol.hpp"

namespace vesper::chat {

class VesperChatClient {
 public:
  // Explicit, so that a bare ServiceClient does not turn into a chat client by implicit
  // conversion.
  explicit VesperChatClient(rpc::ServiceClient<ChatService> client) : client_(std::move(client)) {}

  // Opens a connection to "host:port"; the error text of the failed attempt otherwise.
  static asio::awaitable<tl::expected<VesperChatClient, std::string>> connect(
      std::string address, rpc::ClientConfig config = {});

  // The reference is valid only while this object lives; copy the ServiceClient to hold on to the
  // connection for longer.
  const rpc::ServiceClient<ChatService>& service() const { return client_; }
  // Tells whether the driver is running at this moment, so a call made after a true can still
  // fail. A moved-from client has an empty handle and reports false.
  bool is_connected() const { return client_.is_connected(); }

  asio::awaitable<rpc::Operation<ServerInfo>> get_info(rpc::CallContext context) const;
  asio::awaitable<rpc::Operation<bool>> is_user_admin(rpc::CallContext context,
                                                      std::string stoken) const;
  asio::awaitable<rpc::Operation<bool>> is_user_owner(rpc::CallContext context,
                                                      std::string stoken) const;
  // There are two results to test, in order: the outer Operation for the call itself, then the
  // inner Either for what the service decided.
  asio::awaitable<rpc::Operation<Either<User>>> join_server(rpc::CallContext context,
                                                            std::string stoken,
                                                            std::string userid) const;
  asio::awaitable<rpc::Operation<Either<void>>> leave_server(rpc::CallContext context,
                                                             std::string stoken,
                                                             std::string userid) const;
  asio::awaitable<rpc::Operation<Either<std::vector<Room>>>> get_rooms(rpc::CallContext context,
                                                                       std::string stoken,
                                                                       std::string userid) const;
  asio::awaitable<rpc::Operation<Either<Room>>> create_room(rpc::CallContext context,
                                                            std::string stoken, std::string userid,
                                                            Room room) const;
  asio::awaitable<rpc::Operation<Either<void>>> delete_room(rpc::CallContext context,
                                                            std::string stoken, std::string userid,
                                                            std::string roomid) const;
  // Sends no stoken, unlike the room and message operations, but the service can still refuse with
  // an ErrorCode.
  asio::awaitable<rpc::Operation<Either<User>>> get_user(rpc::CallContext context,
                                                         std::string userid) const;
  asio::awaitable<rpc::Operation<Either<Message>>> send_message(rpc::CallContext context,
                                                                std::string stoken,
                                                                Message message) const;
  asio::awaitable<rpc::Operation<Either<std::vector<Message>>>> get_messages_since(
      rpc::CallContext context, std::string stoken, std::string userid, std::int64_t id) const;

  // Behind preferences, off by default: the server's event stream, its members, and acting on
  // them. Each moderation request names the acting user first, then the member acted on.
  asio::awaitable<rpc::Operation<std::vector<std::pair<std::uint32_t, Event>>>> poll_events_since(
      rpc::CallContext context, std::uint32_t index) const;
  // Takes no arguments beyond the context, yet the answer is an Either, so a refusal has to be
  // handled here too.
  asio::awaitable<rpc::Operation<Either<std::vector<User>>>> get_users(
      rpc::CallContext context) const;
  asio::awaitable<rpc::Operation<Either<void>>> promote_user(rpc::CallContext context,
                                                             std::string stoken,
                                                             std::string admin_userid,
                                                             std::string userid) const;
  // The acting user is passed as owner_userid here, where the other moderation requests take an
  // admin_userid. Both are plain strings, so the compiler does not tell them apart.
  asio::awaitable<rpc::Operation<Either<void>>> demote_user(rpc::CallContext context,
                                                            std::string stoken,
                                                            std::string owner_userid,
                                                            std::string userid) const;
  asio::awaitable<rpc::Operation<Either<void>>> kick_user(rpc::CallContext context,
                                                          std::string stoken,
                                                          std::string admin_userid,
                                                          std::string userid) const;
  asio::awaitable<rpc::Operation<Either<void>>> ban_user(rpc::CallContext context,
                                                         std::string stoken,
                                                         std::string admin_userid,
                                                         std::string userid) const;
  asio::awaitable<rpc::Operation<Either<void>>> pardon_user(rpc::CallContext context,
                                                            std::string stoken,
                                                            std::string admin_userid,
                                                            std::string userid) const;

 private:
  // Shares ownership of the connection's handle with copies of this client and with calls under
  // way. When the last of them lets go, the handle's destructor posts the connection's release to
  // its strand.
  rpc::ServiceClient<ChatService> client_;
};

}  // namespace vesper::chat

namespace vesper::rpc {
// Keeps sources that include this header from instantiating the class, whose member definitions
// they do not see; client.cpp provides the one instantiation.
extern template class ServiceClient<chat::ChatService>;
extern template ServiceClient<chat::ChatService> new_client<chat::ChatService>(
    const ClientConfig&, asio::ip::tcp::socket);
}  // namespace vesper::rpc
