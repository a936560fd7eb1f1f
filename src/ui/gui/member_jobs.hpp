#pragma once
// The Members window's jobs, over the server's stored connection: the member list with the user's
// own rights there, and one moderation request. Each sends one result; a failure is sent as its
// ErrorCode (RPCError for a call that failed), and the window logs it.

#include <asio/any_io_executor.hpp>
#include <memory>
#include <string>

#include "src/app/channel.hpp"
#include "src/app/members.hpp"
#include "src/app/results.hpp"

namespace vesper::ui::gui {

// Asks IsUserAdmin, IsUserOwner, then GetUsers. `in_flight` is held until the job ends.
void list_members(const asio::any_io_executor& executor, app::CServer server, std::string token,
                  std::string username, app::Sender<app::MembersResult> sender,
                  std::shared_ptr<void> in_flight = nullptr);

// The request `action` names, with the user as the acting member and `userid` as the one acted on.
void moderate(const asio::any_io_executor& executor, app::CServer server, std::string token,
              std::string username, app::Moderation action, std::string userid,
              app::Sender<app::ModerationResult> sender);

}  // namespace vesper::ui::gui
