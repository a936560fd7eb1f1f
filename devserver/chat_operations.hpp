#pragma once
// What a chat server answers to each request, over its store, once the server token the request
// carries has been checked. Pure request-to-response logic with no networking: which user ids a
// request's token may belong to is asked first (claim), the authentication server settles it, and
// the verdict comes back in (answer).

#include <optional>
#include <string>
#include <vector>

#include "devserver/chat_store.hpp"
#include "devserver/clock.hpp"
#include "server/src/types/protocol.hpp"

namespace vesper::devserver {

// A request's server token and the user ids it may belong to, in the order to try them.
struct TokenClaim {
  std::string stoken;
  std::vector<std::string> candidates;
};

// Who sent a request, as far as its server token tells.
struct Caller {
  enum class Status {
    Anonymous,    // the request carries no token
    Verified,     // the token belongs to `userid`
    Refused,      // the token belongs to none of the candidates
    Unavailable,  // the authentication server could not be asked
  };
  Status status = Status::Anonymous;
  std::string userid;
};

class ChatOperations {
 public:
  ChatOperations(ChatStore& store, std::string server_id, Clock clock);

  // The token check a request needs before it can be answered; nullopt when it needs none.
  std::optional<TokenClaim> claim(const chat::VesperChatRequest& request);

  chat::VesperChatResponse answer(const chat::VesperChatRequest& request, const Caller& caller);

 private:
  ChatStore& store_;
  std::string server_id_;
  Clock clock_;
};

}  // namespace vesper::devserver
