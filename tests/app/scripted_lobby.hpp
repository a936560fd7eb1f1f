#pragma once
// A whole chat server in a few lines, for the fault tests: it answers every call the client makes
// as the test sets it up, counts the calls, and keeps the texts sent to it.

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/records.hpp"
#include "app/servers.hpp"

namespace vesper::testing_support {

class ScriptedLobby {
 public:
  explicit ScriptedLobby(std::string server_id = "lobby") : server_id_(std::move(server_id)) {}

  // The next `count` GetRooms calls fail as calls, or are refused with `code`.
  void fail_rooms(int count) {
    std::lock_guard lock(mutex_);
    room_failures_ = count;
  }
  void refuse_rooms(std::optional<ErrorCode> code) {
    std::lock_guard lock(mutex_);
    room_refusal_ = code;
  }
  // The next `count` JoinServer calls fail as calls; every one is refused with `code`, if set.
  void fail_joins(int count) {
    std::lock_guard lock(mutex_);
    join_failures_ = count;
  }
  void refuse_joins(std::optional<ErrorCode> code) {
    std::lock_guard lock(mutex_);
    join_refusal_ = code;
  }
  void add_message(std::int64_t id, std::string text) {
    std::lock_guard lock(mutex_);
    messages_.push_back(text_message(id, std::move(text)));
  }

  std::size_t calls(const std::string& name) {
    std::lock_guard lock(mutex_);
    return calls_[name];
  }
  std::vector<std::string> texts_sent() {
    std::lock_guard lock(mutex_);
    return texts_;
  }

  chat::VesperChatResponse answer(const chat::VesperChatRequest& request) {
    namespace rq = chat::requests;
    namespace rs = chat::responses;
    std::lock_guard lock(mutex_);
    if (std::holds_alternative<rq::GetInfo>(request)) {
      ++calls_["GetInfo"];
      return rs::GetInfo{chat::ServerInfo{server_id_}};
    }
    if (std::holds_alternative<rq::IsUserAdmin>(request)) return rs::IsUserAdmin{true};
    if (std::holds_alternative<rq::IsUserOwner>(request)) return rs::IsUserOwner{false};
    if (std::holds_alternative<rq::GetRooms>(request)) {
      ++calls_["GetRooms"];
      if (room_failures_ > 0) {
        --room_failures_;
        throw std::runtime_error("scripted failure");
      }
      if (room_refusal_) return rs::GetRooms{tl::unexpected(*room_refusal_)};
      return rs::GetRooms{std::vector{room(1, "general")}};
    }
    if (const auto* since = std::get_if<rq::GetMessagesSince>(&request)) {
      ++calls_["GetMessagesSince"];
      std::vector<chat::Message> found;
      for (const auto& message : messages_) {
        if (message.id > since->id) found.push_back(message);
      }
      return rs::GetMessagesSince{std::move(found)};
    }
    if (std::holds_alternative<rq::GetUser>(request)) {
      ++calls_["GetUser"];
      return rs::GetUser{chat::User{.id = 12, .userid = "@ann:127.0.0.1", .name = "Ann"}};
    }
    if (const auto* send = std::get_if<rq::SendMessage>(&request)) {
      ++calls_["SendMessage"];
      if (const auto* text = std::get_if<chat::content::Text>(&send->message.data)) {
        texts_.push_back(text->text);
      }
      return rs::SendMessage{send->message};
    }
    if (std::holds_alternative<rq::JoinServer>(request)) {
      ++calls_["JoinServer"];
      if (join_failures_ > 0) {
        --join_failures_;
        throw std::runtime_error("scripted failure");
      }
      if (join_refusal_) return rs::JoinServer{tl::unexpected(*join_refusal_)};
      room_refusal_.reset();  // a member from now on
      return rs::JoinServer{chat::User{.id = 12, .userid = "@ann:127.0.0.1", .name = "Ann"}};
    }
    if (std::holds_alternative<rq::CreateRoom>(request)) {
      ++calls_["CreateRoom"];
      return rs::CreateRoom{room(2, "new")};
    }
    throw std::runtime_error("not scripted");
  }

 private:
  std::string server_id_;
  std::mutex mutex_;
  std::map<std::string, std::size_t> calls_;
  std::vector<chat::Message> messages_;
  std::vector<std::string> texts_;
  int room_failures_ = 0;
  std::optional<ErrorCode> room_refusal_;
  int join_failures_ = 0;
  std::optional<ErrorCode> join_refusal_;
};

// A scripted lobby on its own port.
struct LobbyOnLoopback {
  std::shared_ptr<ScriptedLobby> script = std::make_shared<ScriptedLobby>();
  ScriptedChatServer server{[script = script](const chat::VesperChatRequest& request) {
    return script->answer(request);
  }};
};

}  // namespace vesper::testing_support
