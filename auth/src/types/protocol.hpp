/*
 * Defines what travels between client and authentication service, and how it maps to JSON. Each
 * request is a plain struct with a describe() overload that ties JSON names to members; each
 * response is a Newtype around its payload, carrying the same name as its request. The two
 * variants list requests and responses in the same order, and AuthService bundles them for the RPC
 * templates. A new operation therefore needs a struct, a describe(), a response alias and an entry
 * at the same position in both variants. Struct member order matters as well, because client.cpp
 * fills requests by position.
 */
#pragma once
// The VesperAuth service: the account record and every request and response variant, in the
// servers' declaration order.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <variant>
#include <vector>

#include "json/codec.hpp"
#include "shared/error_code.hpp"

namespace vesper::auth {

// The service's own answer: a value, or the ErrorCode it refused with. Either<void> has no value
// to read, so success shows only in the object testing true.
template <class T>
using Either = tl::expected<T, ErrorCode>;

// The account as get_all_data returns it. Equality is memberwise, so two records differ even when
// only an optional member does.
struct AuthUser {
  std::int64_t id = 0;
  std::string username;
  std::string email;
  std::string avatar;
  std::string servers;  // joined chat-server addresses, "host:port" joined with "|"
  // Absent is distinct from zero: nullopt and a code of 0 compare unequal. The same goes for
  // bigtoken, where nullopt is not the empty string.
  std::optional<std::uint32_t> login_code;
  std::optional<std::string> bigtoken;
  bool operator==(const AuthUser&) const = default;
};

// The pointer only selects the overload and is never read, so a null one will do. Because its type
// belongs to this namespace, argument-dependent lookup finds the function from generic code
// elsewhere. A member added to the struct needs a field here too: operator== would pick it up by
// itself, this list would not. The other describe() functions below work the same way.
constexpr auto describe(const AuthUser*) {
  return json::record(
      "AuthUser", json::field("id", &AuthUser::id), json::field("username", &AuthUser::username),
      json::field("email", &AuthUser::email), json::field("avatar", &AuthUser::avatar),
      json::field("servers", &AuthUser::servers), json::field("login_code", &AuthUser::login_code),
      json::field("bigtoken", &AuthUser::bigtoken));
}

// The addresses in an AuthUser's "servers" text: every piece between "|", empty ones included.
std::vector<std::string> split_servers(std::string_view servers);

// The inverse of split_servers.
std::string join_servers(const std::vector<std::string>& addresses);

namespace requests {

// The smallest exchange: one string in, and one plain string back with no ErrorCode around it.
struct Test {
  std::string name;
  bool operator==(const Test&) const = default;
};
constexpr auto describe(const Test*) {
  return json::record("Test", json::field("name", &Test::name));
}

// Carries a server_token together with the user, server id, domain and port it is to be checked
// for. The response is a bare bool rather than an Either, so a refusal arrives as false, without a
// reason.
struct ServerTokenValidation {
  std::string server_token;
  std::string username;
  std::string server_id;
  std::string domain;
  // Integers get an explicit zero because, unlike the strings, they would otherwise start
  // indeterminate, and operator== would read that.
  std::uint16_t call_port = 0;
  bool operator==(const ServerTokenValidation&) const = default;
};
constexpr auto describe(const ServerTokenValidation*) {
  return json::record("ServerTokenValidation",
                      json::field("server_token", &ServerTokenValidation::server_token),
                      json::field("username", &ServerTokenValidation::username),
                      json::field("server_id", &ServerTokenValidation::server_id),
                      json::field("domain", &ServerTokenValidation::domain),
                      json::field("call_port", &ServerTokenValidation::call_port));
}

// Needs no token, as the account doesn't exist yet. Success returns no data; a token comes from
// FinishLoginFlow.
struct CreateAccountFlow {
  std::string username;
  std::string email;
  bool operator==(const CreateAccountFlow&) const = default;
};
constexpr auto describe(const CreateAccountFlow*) {
  return json::record("CreateAccountFlow", json::field("username", &CreateAccountFlow::username),
                      json::field("email", &CreateAccountFlow::email));
}

// Both members are optional, so the type itself allows any combination: username, email, both or
// neither.
struct CreateLoginFlow {
  std::optional<std::string> username;
  std::optional<std::string> email;
  bool operator==(const CreateLoginFlow&) const = default;
};
constexpr auto describe(const CreateLoginFlow*) {
  return json::record("CreateLoginFlow", json::field("username", &CreateLoginFlow::username),
                      json::field("email", &CreateLoginFlow::email));
}

// Trades a login code for a token: its response is the one in the login sequence that carries a
// string. The code is unsigned 32-bit, which is also the type of AuthUser::login_code.
struct FinishLoginFlow {
  std::string username;
  std::uint32_t login_code = 0;
  bool operator==(const FinishLoginFlow&) const = default;
};
constexpr auto describe(const FinishLoginFlow*) {
  return json::record("FinishLoginFlow", json::field("username", &FinishLoginFlow::username),
                      json::field("login_code", &FinishLoginFlow::login_code));
}

// First half of an email change. It is answered with success or an ErrorCode only, and
// FinishChangeEmailFlow completes it.
struct ChangeEmailFlow {
  std::string username;
  std::string new_email;
  std::string token;
  bool operator==(const ChangeEmailFlow&) const = default;
};
constexpr auto describe(const ChangeEmailFlow*) {
  return json::record("ChangeEmailFlow", json::field("username", &ChangeEmailFlow::username),
                      json::field("new_email", &ChangeEmailFlow::new_email),
                      json::field("token", &ChangeEmailFlow::token));
}

// Repeats the username, new address and token of the first step and adds the code, so the request
// is complete by itself. The code comes last, after the token.
struct FinishChangeEmailFlow {
  std::string username;
  std::string new_email;
  std::string token;
  std::uint32_t login_code = 0;
  bool operator==(const FinishChangeEmailFlow&) const = default;
};
constexpr auto describe(const FinishChangeEmailFlow*) {
  return json::record("FinishChangeEmailFlow",
                      json::field("username", &FinishChangeEmailFlow::username),
                      json::field("new_email", &FinishChangeEmailFlow::new_email),
                      json::field("token", &FinishChangeEmailFlow::token),
                      json::field("login_code", &FinishChangeEmailFlow::login_code));
}

// Here the token comes before the new value, while the email requests put it after. All three
// members are strings, so positional initialization in the wrong order compiles without complaint.
struct ChangeAvatar {
  std::string username;
  std::string token;
  std::string new_avatar;
  bool operator==(const ChangeAvatar&) const = default;
};
constexpr auto describe(const ChangeAvatar*) {
  return json::record("ChangeAvatar", json::field("username", &ChangeAvatar::username),
                      json::field("token", &ChangeAvatar::token),
                      json::field("new_avatar", &ChangeAvatar::new_avatar));
}

// Username and token together identify the caller, and the response is the whole AuthUser record.
struct GetAllData {
  std::string username;
  std::string token;
  bool operator==(const GetAllData&) const = default;
};
constexpr auto describe(const GetAllData*) {
  return json::record("GetAllData", json::field("username", &GetAllData::username),
                      json::field("token", &GetAllData::token));
}

// Has the same members as GetAllData and DeleteAccount. Only the type, and the name in its
// describe(), tells these operations apart.
struct SignOut {
  std::string username;
  std::string token;
  bool operator==(const SignOut&) const = default;
};
constexpr auto describe(const SignOut*) {
  return json::record("SignOut", json::field("username", &SignOut::username),
                      json::field("token", &SignOut::token));
}

// Kept as a struct of its own, not an alias of SignOut: an alias would put the same type into
// VesperAuthRequest twice and make selecting an alternative by type ill-formed.
struct DeleteAccount {
  std::string username;
  std::string token;
  bool operator==(const DeleteAccount&) const = default;
};
constexpr auto describe(const DeleteAccount*) {
  return json::record("DeleteAccount", json::field("username", &DeleteAccount::username),
                      json::field("token", &DeleteAccount::token));
}

struct AddServer {
  std::string username;
  std::string token;
  std::string domain;
  // Sixteen bits hold every TCP port, 0 to 65535; a wider integer given in braces is rejected as
  // narrowing unless it is a constant that fits.
  std::uint16_t port = 0;
  bool operator==(const AddServer&) const = default;
};
constexpr auto describe(const AddServer*) {
  return json::record("AddServer", json::field("username", &AddServer::username),
                      json::field("token", &AddServer::token),
                      json::field("domain", &AddServer::domain),
                      json::field("port", &AddServer::port));
}

// Mirrors AddServer member for member, so a server is named for removal by the same domain and
// port it was added with.
struct RemoveServer {
  std::string username;
  std::string token;
  std::string domain;
  std::uint16_t port = 0;
  bool operator==(const RemoveServer&) const = default;
};
constexpr auto describe(const RemoveServer*) {
  return json::record("RemoveServer", json::field("username", &RemoveServer::username),
                      json::field("token", &RemoveServer::token),
                      json::field("domain", &RemoveServer::domain),
                      json::field("port", &RemoveServer::port));
}

// The response is a list of strings, so unlike AuthUser::servers it needs no split_servers.
struct GetJoinedServers {
  std::string username;
  std::string token;
  bool operator==(const GetJoinedServers&) const = default;
};
constexpr auto describe(const GetJoinedServers*) {
  return json::record("GetJoinedServers", json::field("username", &GetJoinedServers::username),
                      json::field("token", &GetJoinedServers::token));
}

// Takes no token, so the username is the one whose avatar is wanted, not proof of who is asking.
struct GetAvatarForUser {
  std::string username;
  bool operator==(const GetAvatarForUser&) const = default;
};
constexpr auto describe(const GetAvatarForUser*) {
  return json::record("GetAvatarForUser", json::field("username", &GetAvatarForUser::username));
}

}  // namespace requests

using VesperAuthRequest =
    std::variant<requests::Test, requests::ServerTokenValidation, requests::CreateAccountFlow,
                 requests::CreateLoginFlow, requests::FinishLoginFlow, requests::ChangeEmailFlow,
                 requests::FinishChangeEmailFlow, requests::ChangeAvatar, requests::GetAllData,
                 requests::SignOut, requests::DeleteAccount, requests::AddServer,
                 requests::RemoveServer, requests::GetJoinedServers, requests::GetAvatarForUser>;

namespace responses {

using Test = json::Newtype<std::string, "Test">;
using ServerTokenValidation = json::Newtype<bool, "ServerTokenValidation">;
using CreateAccountFlow = json::Newtype<Either<void>, "CreateAccountFlow">;
using CreateLoginFlow = json::Newtype<Either<void>, "CreateLoginFlow">;
using FinishLoginFlow = json::Newtype<Either<std::string>, "FinishLoginFlow">;
using ChangeEmailFlow = json::Newtype<Either<void>, "ChangeEmailFlow">;
using FinishChangeEmailFlow = json::Newtype<Either<void>, "FinishChangeEmailFlow">;
using ChangeAvatar = json::Newtype<Either<void>, "ChangeAvatar">;
using GetAllData = json::Newtype<Either<AuthUser>, "GetAllData">;
using SignOut = json::Newtype<Either<void>, "SignOut">;
using DeleteAccount = json::Newtype<Either<void>, "DeleteAccount">;
using AddServer = json::Newtype<Either<void>, "AddServer">;
using RemoveServer = json::Newtype<Either<void>, "RemoveServer">;
using GetJoinedServers = json::Newtype<Either<std::vector<std::string>>, "GetJoinedServers">;
using GetAvatarForUser = json::Newtype<Either<std::string>, "GetAvatarForUser">;

}  // namespace responses

using VesperAuthResponse =
    std::variant<responses::Test, responses::ServerTokenValidation, responses::CreateAccountFlow,
                 responses::CreateLoginFlow, responses::FinishLoginFlow, responses::ChangeEmailFlow,
                 responses::FinishChangeEmailFlow, responses::ChangeAvatar, responses::GetAllData,
                 responses::SignOut, responses::DeleteAccount, responses::AddServer,
                 responses::RemoveServer, responses::GetJoinedServers, responses::GetAvatarForUser>;

// Never holds data: it is a compile-time tag through which ServiceClient<AuthService> gets its
// request and response variants.
struct AuthService {
  using Request = VesperAuthRequest;
  using Response = VesperAuthResponse;
};

}  // namespace vesper::auth
