#pragma once
// What the authentication server answers to each request, over its store and pending codes. Pure
// request-to-response logic with no networking, so every rule is visible in one place.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "auth/src/types/protocol.hpp"
#include "devserver/auth_store.hpp"
#include "devserver/login_codes.hpp"

namespace spdlog {
class logger;
}

namespace vesper::devserver {

// Called with the user id and the code whenever a code is issued; stands in for the e-mail.
using LoginCodeHook = std::function<void(const std::string& username, std::uint32_t code)>;

class AuthOperations {
 public:
  AuthOperations(AuthStore& store, LoginCodes& codes, LoginCodeHook hook);

  auth::VesperAuthResponse answer(const auth::VesperAuthRequest& request);

 private:
  auth::VesperAuthResponse on(const auth::requests::Test& request);
  auth::VesperAuthResponse on(const auth::requests::ServerTokenValidation& request);
  auth::VesperAuthResponse on(const auth::requests::CreateAccountFlow& request);
  auth::VesperAuthResponse on(const auth::requests::CreateLoginFlow& request);
  auth::VesperAuthResponse on(const auth::requests::FinishLoginFlow& request);
  auth::VesperAuthResponse on(const auth::requests::ChangeEmailFlow& request);
  auth::VesperAuthResponse on(const auth::requests::FinishChangeEmailFlow& request);
  auth::VesperAuthResponse on(const auth::requests::ChangeAvatar& request);
  auth::VesperAuthResponse on(const auth::requests::GetAllData& request);
  auth::VesperAuthResponse on(const auth::requests::SignOut& request);
  auth::VesperAuthResponse on(const auth::requests::DeleteAccount& request);
  auth::VesperAuthResponse on(const auth::requests::AddServer& request);
  auth::VesperAuthResponse on(const auth::requests::RemoveServer& request);
  auth::VesperAuthResponse on(const auth::requests::GetJoinedServers& request);
  auth::VesperAuthResponse on(const auth::requests::GetAvatarForUser& request);

  void send_code(const std::string& username, std::uint32_t code, std::string_view what);

  AuthStore& store_;
  LoginCodes& codes_;
  LoginCodeHook hook_;
  std::shared_ptr<spdlog::logger> log_;
};

}  // namespace vesper::devserver
