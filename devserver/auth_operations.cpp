/*
 * Turns each authentication request into its response. The entry point picks the handler for the
 * request's type, and the handler checks the input, consults the account store or the pending
 * codes, and wraps the outcome. Refusals travel inside the response as error codes. Signing in and
 * changing an e-mail address each take two requests: the first issues a code, the second redeems
 * it. Requests that change or read a signed-in account authenticate the username and token before
 * anything else.
 */
#include "devserver/auth_operations.hpp"

#include "devserver/secrets.hpp"
#include "shared/log.hpp"
#include "shared/stoken.hpp"

namespace vesper::devserver {
namespace {

namespace requests = auth::requests;
namespace responses = auth::responses;
using auth::Either;
using Response = auth::VesperAuthResponse;

constexpr std::size_t max_avatar_size = 1024 * 1024;

// Wrapping the bare code lets one helper serve responses whose success types differ, since the
// wrapper converts to any of them.
tl::unexpected<ErrorCode> refuse(ErrorCode code) {
  return tl::unexpected(code);
}

// Printable text without spaces: what ends up in log lines and in the "|"-joined server list.
bool is_plain(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, the bytes of non-ASCII UTF-8 text are negative and would count as
    // below 0x20; the cast lets them pass.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  return true;
}

// A user id: "@", a non-empty name, ":", the authentication host.
bool is_valid_username(std::string_view username) {
  // The shortest id that passes is four characters: "@a:b" has its colon at 2 and one character
  // after it, while "@:ab" fails because its colon sits at 1.
  if (username.size() < 4 || username.size() > 255 || username.front() != '@') return false;
  const auto colon = username.find(':');
  return colon != std::string_view::npos && colon > 1 && colon + 1 < username.size() &&
         is_plain(username);
}

bool is_valid_email(std::string_view email) {
  // The last "@" splits the address, so "a@b" passes (at is 1, and 2 < 3), while "@b" lacks a name
  // and "a@" lacks a host.
  const auto at = email.rfind('@');
  return email.size() <= 254 && at != std::string_view::npos && at > 0 && at + 1 < email.size() &&
         is_plain(email);
}

bool is_valid_domain(std::string_view domain) {
  return !domain.empty() && domain.size() <= 253 && is_plain(domain) &&
         domain.find('|') == std::string_view::npos;
}

bool is_server_token(std::string_view text) {
  // Exactly 64 lowercase hex digits; the same digits in uppercase are refused.
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Adding and removing a server both build the entry here, so the texts match: "example.org" and
// 5052 give "example.org:5052".
std::string server_address(std::string_view domain, std::uint16_t port) {
  return std::string(domain) + ":" + std::to_string(port);
}

}  // namespace

// The store and the codes are kept by reference, so both must outlive this object.
AuthOperations::AuthOperations(AuthStore& store, LoginCodes& codes, LoginCodeHook hook)
    : store_(store),
      codes_(codes),
      hook_(std::move(hook)),
      log_(log::get("vesper_devserver::auth")) {}

Response AuthOperations::answer(const auth::VesperAuthRequest& request) {
  // Overload resolution on the variant's current alternative selects the handler; a new request
  // type without a matching overload stops the build.
  return std::visit([this](const auto& variant) { return on(variant); }, request);
}

void AuthOperations::send_code(const std::string& username, std::uint32_t code,
                               std::string_view what) {
  // This server has no mail service: the log line is how the user receives the code.
  log_->info("{} for {}: {}", what, username, code);
  // The hook is optional, and calling an empty std::function would throw.
  if (hook_) hook_(username, code);
}

Response AuthOperations::on(const requests::Test& request) {
  return responses::Test{request.name};
}

Response AuthOperations::on(const requests::ServerTokenValidation& request) {
  // Malformed input gets a plain false, like a token that doesn't match, and the store is not
  // searched.
  if (!is_server_token(request.server_token)) return responses::ServerTokenValidation{false};
  // The server token is recomputed from a stored session token with the request's server id,
  // domain and port, so the chat server never has to send the session token itself.
  const bool valid = store_.any_session_token(request.username, [&](std::string_view token) {
    return equal_in_constant_time(
        stoken(token, request.server_id, request.domain, request.call_port), request.server_token);
  });
  return responses::ServerTokenValidation{valid};
}

Response AuthOperations::on(const requests::CreateAccountFlow& request) {
  if (!is_valid_username(request.username)) {
    return responses::CreateAccountFlow{refuse(ErrorCode::InvalidUsername)};
  }
  if (!is_valid_email(request.email)) {
    return responses::CreateAccountFlow{refuse(ErrorCode::InvalidEmail)};
  }
  // The account exists from here on, before its code is redeemed; if that code is lost, a login
  // request can issue another.
  auto account = store_.create_account(request.username, request.email);
  if (!account) return responses::CreateAccountFlow{refuse(account.error())};
  log_->info("Created the account {}", account->username);
  send_code(account->username, codes_.issue(account->id, LoginCodes::Purpose::Login), "Login code");
  return responses::CreateAccountFlow{Either<void>{}};
}

Response AuthOperations::on(const requests::CreateLoginFlow& request) {
  std::optional<Account> account;
  // The username wins when both are given; the e-mail address is looked at only in its absence.
  if (request.username) {
    account = store_.find_by_username(*request.username);
  } else if (request.email) {
    account = store_.find_by_email(*request.email);
  } else {
    return responses::CreateLoginFlow{refuse(ErrorCode::InvalidUsername)};
  }
  if (!account) return responses::CreateLoginFlow{refuse(ErrorCode::UserNotFound)};
  send_code(account->username, codes_.issue(account->id, LoginCodes::Purpose::Login), "Login code");
  return responses::CreateLoginFlow{Either<void>{}};
}

Response AuthOperations::on(const requests::FinishLoginFlow& request) {
  const auto account = store_.find_by_username(request.username);
  // An unknown username and a wrong code get the same error. The account test must come first, as
  // the id is read right after it.
  if (!account || !codes_.redeem(account->id, LoginCodes::Purpose::Login, request.login_code)) {
    return responses::FinishLoginFlow{refuse(ErrorCode::InvalidLoginCode)};
  }
  std::string token = new_account_token();
  // The session is stored before the token is moved into the response; moving it earlier would
  // leave nothing dependable to store.
  store_.add_session(account->id, token);
  log_->info("Signed in {}", account->username);
  return responses::FinishLoginFlow{std::move(token)};
}

Response AuthOperations::on(const requests::ChangeEmailFlow& request) {
  const auto account = store_.authenticate(request.username, request.token);
  if (!account) return responses::ChangeEmailFlow{refuse(ErrorCode::InvalidToken)};
  if (!is_valid_email(request.new_email)) {
    return responses::ChangeEmailFlow{refuse(ErrorCode::InvalidEmail)};
  }
  // An address already held by this same account is accepted; only another owner blocks it, and
  // then no code is issued.
  if (const auto owner = store_.find_by_email(request.new_email);
      owner && owner->id != account->id) {
    return responses::ChangeEmailFlow{refuse(ErrorCode::EmailTaken)};
  }
  // The code is issued together with the new address, which the finishing request has to name
  // again.
  send_code(account->username,
            codes_.issue(account->id, LoginCodes::Purpose::ChangeEmail, request.new_email),
            "E-mail change code");
  return responses::ChangeEmailFlow{Either<void>{}};
}

Response AuthOperations::on(const requests::FinishChangeEmailFlow& request) {
  const auto account = store_.authenticate(request.username, request.token);
  if (!account) return responses::FinishChangeEmailFlow{refuse(ErrorCode::InvalidToken)};
  if (!codes_.redeem(account->id, LoginCodes::Purpose::ChangeEmail, request.login_code,
                     request.new_email)) {
    return responses::FinishChangeEmailFlow{refuse(ErrorCode::InvalidLoginCode)};
  }
  // Another account may have taken the address since the code was issued, so the store can still
  // refuse here.
  if (!store_.set_email(account->id, request.new_email)) {
    return responses::FinishChangeEmailFlow{refuse(ErrorCode::EmailTaken)};
  }
  return responses::FinishChangeEmailFlow{Either<void>{}};
}

Response AuthOperations::on(const requests::ChangeAvatar& request) {
  const auto account = store_.authenticate(request.username, request.token);
  if (!account) return responses::ChangeAvatar{refuse(ErrorCode::InvalidToken)};
  // The limit is inclusive: 1,048,576 bytes pass, one more is refused.
  if (request.new_avatar.size() > max_avatar_size) {
    return responses::ChangeAvatar{refuse(ErrorCode::InvalidImage)};
  }
  store_.set_avatar(account->id, request.new_avatar);
  return responses::ChangeAvatar{Either<void>{}};
}

// The servers go out joined into one string here, whereas the joined-servers request returns them
// as a list.
Response AuthOperations::on(const requests::GetAllData& request) {
  const auto account = store_.authenticate(request.username, request.token);
  if (!account) return responses::GetAllData{refuse(ErrorCode::InvalidToken)};
  // Neither the pending code nor a token is ever handed back.
  return responses::GetAllData{
      auth::AuthUser{account->id, account->username, account->email, account->avatar,
                     auth::join_servers(store_.servers(account->id)), std::nullopt, std::nullopt}};
}

Response AuthOperations::on(const requests::SignOut& request) {
  const auto account = store_.authenticate(request.username, request.token);
  // Removes only the session of the token presented, not the account's others.
  if (!account || !store_.remove_session(account->id, request.token)) {
    return responses::SignOut{refuse(ErrorCode::InvalidToken)};
  }
  log_->info("Signed out {}", account->username);
  return responses::SignOut{Either<void>{}};
}

Response AuthOperations::on(const requests::DeleteAccount& request) {
  const auto account = store_.authenticate(request.username, request.token);
  if (!account) return responses::DeleteAccount{refuse(ErrorCode::InvalidToken)};
  store_.delete_account(account->id);
  // Pending codes are kept apart from the store, so deleting the account there does not drop them.
  codes_.forget(account->id);
  log_->info("Deleted the account {}", account->username);
  return responses::DeleteAccount{Either<void>{}};
}

Response AuthOperations::on(const requests::AddServer& request) {
  const auto account = store_.authenticate(request.username, request.token);
  if (!account) return responses::AddServer{refuse(ErrorCode::InvalidToken)};
  // A "|" would split the joined list wrongly for every later reader.
  if (!is_valid_domain(request.domain) || request.port == 0) {
    return responses::AddServer{refuse(ErrorCode::Error)};
  }
  // Joining the same domain and port twice ends here, while the same domain on another port is a
  // separate entry.
  if (!store_.add_server(account->id, server_address(request.domain, request.port))) {
    return responses::AddServer{refuse(ErrorCode::AlreadyJoinedServer)};
  }
  return responses::AddServer{Either<void>{}};
}

Response AuthOperations::on(const requests::RemoveServer& request) {
  const auto account = store_.authenticate(request.username, request.token);
  if (!account) return responses::RemoveServer{refuse(ErrorCode::InvalidToken)};
  // The domain needs no check: a malformed one could not have been added through this class, so it
  // is reported as not joined.
  if (!store_.remove_server(account->id, server_address(request.domain, request.port))) {
    return responses::RemoveServer{refuse(ErrorCode::NotInServer)};
  }
  return responses::RemoveServer{Either<void>{}};
}

Response AuthOperations::on(const requests::GetJoinedServers& request) {
  const auto account = store_.authenticate(request.username, request.token);
  if (!account) return responses::GetJoinedServers{refuse(ErrorCode::InvalidToken)};
  return responses::GetJoinedServers{store_.servers(account->id)};
}

Response AuthOperations::on(const requests::GetAvatarForUser& request) {
  // Looked up by username alone, with no token, so one user can fetch another's avatar.
  const auto account = store_.find_by_username(request.username);
  if (!account) return responses::GetAvatarForUser{refuse(ErrorCode::UserNotFound)};
  return responses::GetAvatarForUser{account->avatar};
}

}  // namespace vesper::devserver
