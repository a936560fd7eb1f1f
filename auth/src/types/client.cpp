/*
 * Carries each account operation to the authentication service over one RPC client. connect()
 * awaits a socket and wraps it in a ServiceClient; after that, every operation method packs its
 * arguments into the matching requests:: struct and hands it to call_expecting, along with the
 * response type it expects and a name for the operation. The object keeps no username or token, so
 * callers pass their credentials again with each call that needs them. This is also the file that
 * instantiates the RPC templates for AuthService, which the header declares extern.
 */
#include "auth/src/types/client.hpp"

#include "rpc/connect.hpp"
#include "rpc/typed_call_impl.hpp"

namespace vesper::rpc {
// These two definitions pair with the extern template declarations at the end of client.hpp. Users
// of that header don't instantiate the templates themselves, so removing either line leaves them
// with unresolved symbols at link time.
template class ServiceClient<auth::AuthService>;
template ServiceClient<auth::AuthService> new_client<auth::AuthService>(const ClientConfig&,
                                                                        asio::ip::tcp::socket);
}  // namespace vesper::rpc

namespace vesper::auth {

using rpc::call_expecting;
using rpc::CallContext;
using rpc::Operation;

// Both parameters are taken by value because this is a coroutine: config is read after the first
// suspension, when a reference to a caller's temporary could already dangle.
asio::awaitable<tl::expected<VesperAuthClient, std::string>> VesperAuthClient::connect(
    std::string address, rpc::ClientConfig config) {
  auto socket = co_await rpc::connect(std::move(address));
  // A failed connection ends here with its text, before any client is built, so a VesperAuthClient
  // returned by this function had a socket to start from.
  if (!socket) co_return tl::unexpected(std::move(socket.error()));
  co_return VesperAuthClient(rpc::new_client<AuthService>(config, std::move(*socket)));
}

// A plain function, not a coroutine: it returns call_expecting's awaitable, which the caller must
// co_await or spawn. The outer Operation and the inner Either can each hold a failure, so check
// both before using a result.
asio::awaitable<Operation<Either<void>>> VesperAuthClient::create_account_flow(
    CallContext context, std::string username, std::string email) const {
  return call_expecting<responses::CreateAccountFlow>(
      client_, context, requests::CreateAccountFlow{std::move(username), std::move(email)},
      "VesperAuth.create_account_flow");
}

// An absent username or email stays nullopt in the request; both are forwarded as given.
asio::awaitable<Operation<Either<void>>> VesperAuthClient::create_login_flow(
    CallContext context, std::optional<std::string> username,
    std::optional<std::string> email) const {
  return call_expecting<responses::CreateLoginFlow>(
      client_, context, requests::CreateLoginFlow{std::move(username), std::move(email)},
      "VesperAuth.create_login_flow");
}

// On success the string is the token that the methods below take. The history benchmark calls this
// straight after create_account_flow, with no create_login_flow between.
asio::awaitable<Operation<Either<std::string>>> VesperAuthClient::finish_login_flow(
    CallContext context, std::string username, std::uint32_t login_code) const {
  return call_expecting<responses::FinishLoginFlow>(
      client_, context, requests::FinishLoginFlow{std::move(username), login_code},
      "VesperAuth.finish_login_flow");
}

asio::awaitable<Operation<Either<AuthUser>>> VesperAuthClient::get_all_data(
    CallContext context, std::string username, std::string token) const {
  return call_expecting<responses::GetAllData>(
      client_, context, requests::GetAllData{std::move(username), std::move(token)},
      "VesperAuth.get_all_data");
}

// Nothing is cleared on this side, since the client holds no token; the caller drops its own copy.
asio::awaitable<Operation<Either<void>>> VesperAuthClient::sign_out(CallContext context,
                                                                    std::string username,
                                                                    std::string token) const {
  return call_expecting<responses::SignOut>(
      client_, context, requests::SignOut{std::move(username), std::move(token)},
      "VesperAuth.sign_out");
}

asio::awaitable<Operation<Either<void>>> VesperAuthClient::delete_account(CallContext context,
                                                                          std::string username,
                                                                          std::string token) const {
  return call_expecting<responses::DeleteAccount>(
      client_, context, requests::DeleteAccount{std::move(username), std::move(token)},
      "VesperAuth.delete_account");
}

// The request is filled by position, so this order has to follow the member order of
// requests::AddServer; swapped strings would still compile.
asio::awaitable<Operation<Either<void>>> VesperAuthClient::add_server(CallContext context,
                                                                      std::string username,
                                                                      std::string token,
                                                                      std::string domain,
                                                                      std::uint16_t port) const {
  return call_expecting<responses::AddServer>(
      client_, context,
      requests::AddServer{std::move(username), std::move(token), std::move(domain), port},
      "VesperAuth.add_server");
}

asio::awaitable<Operation<Either<void>>> VesperAuthClient::remove_server(CallContext context,
                                                                         std::string username,
                                                                         std::string token,
                                                                         std::string domain,
                                                                         std::uint16_t port) const {
  return call_expecting<responses::RemoveServer>(
      client_, context,
      requests::RemoveServer{std::move(username), std::move(token), std::move(domain), port},
      "VesperAuth.remove_server");
}

}  // namespace vesper::auth
