/*
 * Acts as a chat user by running vesper-call once per request and picking the value out of each
 * answer. join creates the account, obtains a login code through the callback, trades it for a
 * token, derives the server token from that and joins the chat server, in that order. post relies
 * on the server token and user record that join stored: it looks the room up in the server's list,
 * then sends a message with the user and room records copied into it.
 */
#include "second_account.hpp"

#include <chrono>
#include <regex>

#include "child_process.hpp"
#include "shared/stoken.hpp"
#include "shared/timestamp.hpp"

namespace vesper::e2e {
namespace {

// The value of an answer {"Ok":VALUE}, or absent for an error or anything else.
std::optional<std::string> ok_value(const std::optional<std::string>& answer) {
  // The value stays raw JSON: {"Ok":5} gives 5, and {"Ok":"abc"} gives "abc" with its quotes still
  // on.
  if (!answer) return std::nullopt;
  std::string text = *answer;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  const std::string start = "{\"Ok\":";
  // The prefix is tested first, so back() is not reached on an empty text.
  if (text.rfind(start, 0) != 0 || text.back() != '}') return std::nullopt;
  return text.substr(start.size(), text.size() - start.size() - 1);
}

// Quotes, backslashes and line breaks are escaped and other bytes pass through unchanged, so the
// text must hold no other control characters, which JSON does not allow raw.
std::string json_string(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

}  // namespace

// An absent result needs no check of its own by the callers here, because ok_value passes it on as
// absent.
std::optional<std::string> SecondAccount::call(const std::string& address,
                                               const std::string& operation,
                                               const std::string& arguments) const {
  return shell::testing::run_program({vesper_call_, address, operation, arguments},
                                     {{"PATH", "/usr/bin:/bin"}}, std::chrono::seconds(20));
}

std::optional<SecondAccount> SecondAccount::join(const std::string& vesper_call,
                                                 const std::string& name,
                                                 const std::string& auth_port,
                                                 const std::string& chat_port,
                                                 const LoginCode& login_code, std::string& why) {
  SecondAccount account;
  account.vesper_call_ = vesper_call;
  account.userid_ = "@" + name + ":localhost";
  account.chat_address_ = "localhost:" + chat_port;
  const std::string auth_address = "localhost:" + auth_port;
  // Already carries its quotes, so the request bodies splice it in without adding any.
  const std::string user = json_string(account.userid_);

  if (!ok_value(
          account.call(auth_address, "VesperAuth.create_account_flow",
                       R"({"username":)" + user + R"(,"email":")" + name + R"(@example.com"})"))) {
    why = "create_account_flow failed";
    return std::nullopt;
  }
  const std::string code = login_code(account.userid_);
  // An empty code is sent as 0, since "login_code":} would not be valid JSON.
  const auto token = ok_value(account.call(
      auth_address, "VesperAuth.finish_login_flow",
      R"({"username":)" + user + R"(,"login_code":)" + (code.empty() ? "0" : code) + "}"));
  // The token is still a quoted JSON string, so it needs at least two characters before the quotes
  // can be cut off: five characters with quotes leave three.
  if (!token || token->size() < 2) {
    why = "finish_login_flow failed with code " + code;
    return std::nullopt;
  }
  account.server_token_ = stoken(token->substr(1, token->size() - 2), "lobby", "localhost",
                                 static_cast<std::uint16_t>(std::stoi(chat_port)));
  const auto joined = ok_value(
      account.call(account.chat_address_, "VesperChat.join_server",
                   R"({"stoken":")" + account.server_token_ + R"(","userid":)" + user + "}"));
  if (!joined) {
    why = "join_server failed";
    return std::nullopt;
  }
  // Kept as raw JSON so that post can put it into a message unchanged.
  account.user_json_ = *joined;
  return account;
}

bool SecondAccount::post(const std::string& roomid, const std::string& text,
                         std::string& why) const {
  // Left without its closing brace, which is added where the request is made.
  const std::string identity =
      R"({"stoken":")" + server_token_ + R"(","userid":)" + json_string(userid_);
  const auto rooms = ok_value(call(chat_address_, "VesperChat.get_rooms", identity + "}"));
  std::smatch room;
  // Matches the room's whole object, which the message below needs, not just its id. [^{}]* keeps
  // the match within one object, so the record must start with id and roomid and hold no nested
  // braces. room points into *rooms, which has to outlive it.
  if (!rooms || !std::regex_search(*rooms, room,
                                   std::regex(R"(\{"id":-?\d+,"roomid":)" + json_string(roomid) +
                                              R"([^{}]*\})"))) {
    why = "no room " + roomid + " in " + rooms.value_or("(no answer)");
    return false;
  }
  const std::string message = R"({"id":0,"timestamp":")" + format_rfc3339(current_time()) +
                              R"(","user":)" + user_json_ + R"(,"room":)" + room[0].str() +
                              R"(,"data":{"Text":)" + json_string(text) + "}}";
  if (!ok_value(call(chat_address_, "VesperChat.send_message",
                     R"({"stoken":")" + server_token_ + R"(","message":)" + message + "}"))) {
    why = "send_message failed";
    return false;
  }
  return true;
}

}  // namespace vesper::e2e
