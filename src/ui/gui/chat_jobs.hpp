#pragma once
// The jobs the server list, room list, composer and room dialog start. Each calls over the
// server's stored connection, which is reopened for later jobs when a call finds it lost. A
// dialog's job holds `in_flight` until it ends.

#include <asio/any_io_executor.hpp>
#include <cstdint>
#include <memory>
#include <string>

#include "server/src/types/client.hpp"
#include "server/src/types/records.hpp"
#include "src/app/channel.hpp"
#include "src/app/results.hpp"
#include "src/types/stored_chat_client.hpp"

namespace vesper::ui::gui {

void leave_server(const asio::any_io_executor& executor, types::StoredChatClient client,
                  std::string server_id, std::string domain, std::uint16_t port, std::string token,
                  std::string username, app::Sender<app::LeaveServerResult> sender);

void delete_room(const asio::any_io_executor& executor, app::CServer server, std::string token,
                 std::string username, std::string roomid,
                 app::Sender<app::DeleteRoomResult> sender);

void create_room(const asio::any_io_executor& executor, app::CServer server, std::string token,
                 std::string username, std::string name, bool admin_only_send, bool admin_only_view,
                 app::Sender<app::AddRoomResult> sender, std::shared_ptr<void> in_flight = nullptr);

// Looks the author up, then submits the text. When either step fails the text comes back on
// `unsent`, so the composer can offer it again.
void send_message(const asio::any_io_executor& executor, types::StoredChatClient client,
                  std::string server_id, std::string domain, std::uint16_t port, std::string token,
                  std::string username, chat::Room room, std::string text,
                  app::Sender<app::UnsentMessage> unsent);

// What a job sends back about a server: everything but its messages, which only the application's
// own copy needs and which can be large.
app::CServer without_messages(const app::CServer& server);

}  // namespace vesper::ui::gui
