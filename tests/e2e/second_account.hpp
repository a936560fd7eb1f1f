#pragma once
// Another person on the same servers, talking to them with vesper-call as their own client would:
// an account of its own, joined to the chat server, posting into its rooms.

#include <functional>
#include <optional>
#include <string>

namespace vesper::e2e {

class SecondAccount {
 public:
  // Reads the login code the authentication server "e-mailed" to a user id.
  using LoginCode = std::function<std::string(const std::string& userid)>;

  // Signs up `name` at localhost:`auth_port` and joins the chat server at localhost:`chat_port`
  // (whose server id is "lobby"); absent, with the reason in `why`, when a step fails.
  static std::optional<SecondAccount> join(const std::string& vesper_call, const std::string& name,
                                           const std::string& auth_port,
                                           const std::string& chat_port,
                                           const LoginCode& login_code, std::string& why);

  // Posts a text into a room of the chat server; false, with the reason in `why`, on failure.
  bool post(const std::string& roomid, const std::string& text, std::string& why) const;

  const std::string& userid() const { return userid_; }

 private:
  std::optional<std::string> call(const std::string& address, const std::string& operation,
                                  const std::string& arguments) const;

  std::string vesper_call_;
  std::string userid_;
  std::string chat_address_;
  std::string server_token_;
  std::string user_json_;  // the User record the chat server keeps for it
};

}  // namespace vesper::e2e
