/*
 * Gives callers one typed method per account operation, so that they needn't build request
 * variants or unpack responses themselves. An instance comes from connect(), or from the
 * constructor when a ServiceClient already exists, and its calls then share that client. Results
 * are nested: rpc::Operation on the outside, and inside it an Either whose error is the service's
 * ErrorCode. The bottom of the header stops including files from instantiating the RPC templates
 * again.
 */
#pragma once
// VesperAuthClient: the authentication service's operations that the client uses, over one
// connection.

#include <asio/awaitable.hpp>
#include <optional>
#include <string>

#include "auth/src/types/protocol.hpp"
#include "rpc/service_client.hpp"
#include "rpc/typed_call.hpp"

namespace vesper::auth {

class VesperAuthClient {
 public:
  // Takes the client over by move; explicit, so a bare ServiceClient doesn't turn into a
  // VesperAuthClient unnoticed.
  explicit VesperAuthClient(rpc::ServiceClient<AuthService> client) : client_(std::move(client)) {}

  // Opens a connection to "host:port"; the error text of the failed attempt otherwise.
  static asio::awaitable<tl::expected<VesperAuthClient, std::string>> connect(
      std::string address, rpc::ClientConfig config = {});

  const rpc::ServiceClient<AuthService>& service() const { return client_; }
  // Answers for this moment only: the connection can drop before the next call, so its result
  // still has to be checked.
  bool is_connected() const { return client_.is_connected(); }

  // The operations are const because they change no member here, which lets code holding a const
  // reference make calls.
  asio::awaitable<rpc::Operation<Either<void>>> create_account_flow(rpc::CallContext context,
                                                                    std::string username,
                                                                    std::string email) const;
  asio::awaitable<rpc::Operation<Either<void>>> create_login_flow(
      rpc::CallContext context, std::optional<std::string> username,
      std::optional<std::string> email) const;
  // The login code goes as a number, so a code typed as text has to be parsed first; "0042" and
  // "42" would be the same value.
  asio::awaitable<rpc::Operation<Either<std::string>>> finish_login_flow(
      rpc::CallContext context, std::string username, std::uint32_t login_code) const;
  // The returned AuthUser holds its servers as one joined text; split_servers takes it apart.
  asio::awaitable<rpc::Operation<Either<AuthUser>>> get_all_data(rpc::CallContext context,
                                                                 std::string username,
                                                                 std::string token) const;
  asio::awaitable<rpc::Operation<Either<void>>> sign_out(rpc::CallContext context,
                                                         std::string username,
                                                         std::string token) const;
  asio::awaitable<rpc::Operation<Either<void>>> delete_account(rpc::CallContext context,
                                                               std::string username,
                                                               std::string token) const;
  asio::awaitable<rpc::Operation<Either<void>>> add_server(rpc::CallContext context,
                                                           std::string username, std::string token,
                                                           std::string domain,
                                                           std::uint16_t port) const;
  asio::awaitable<rpc::Operation<Either<void>>> remove_server(rpc::CallContext context,
                                                              std::string username,
                                                              std::string token, std::string domain,
                                                              std::uint16_t port) const;

 private:
  rpc::ServiceClient<AuthService> client_;
};

}  // namespace vesper::auth

namespace vesper::rpc {
// Declared here, defined in client.cpp. Without these lines each file that uses the client would
// instantiate the templates itself and need their implementation header.
extern template class ServiceClient<auth::AuthService>;
extern template ServiceClient<auth::AuthService> new_client<auth::AuthService>(
    const ClientConfig&, asio::ip::tcp::socket);
}  // namespace vesper::rpc
