#pragma once
// The jobs the account menu and the sign-in dialogs start. Each runs detached on the runtime over
// a connection of its own to the authentication server, owns copies of its inputs, and reports at
// most once on its channel (sign-out and deletion only log). A dialog's job holds `in_flight`
// until it ends.

#include <asio/any_io_executor.hpp>
#include <memory>
#include <string>

#include "src/app/channel.hpp"
#include "src/app/results.hpp"

namespace vesper::ui::gui {

void sign_out(const asio::any_io_executor& executor, std::string auth_address, std::string username,
              std::string token);

void delete_account(const asio::any_io_executor& executor, std::string auth_address,
                    std::string username, std::string token);

// The first step of a sign-up: the server mails a login code for the new account.
void create_account(const asio::any_io_executor& executor, std::string auth_address,
                    std::string user_id, std::string email,
                    app::Sender<app::LoginFlowResult> sender,
                    std::shared_ptr<void> in_flight = nullptr);

// The first step of a login: the server mails a login code.
void send_login_code(const asio::any_io_executor& executor, std::string auth_address,
                     std::string user_id, app::Sender<app::LoginFlowResult> sender,
                     std::shared_ptr<void> in_flight = nullptr);

// The second step: trades the typed code for the account token. A code text that is empty or
// above 4294967295 sends nothing.
void finish_login(const asio::any_io_executor& executor, std::string auth_address,
                  std::string user_id, std::string code_text,
                  app::Sender<app::LoginTokenResult> sender,
                  std::shared_ptr<void> in_flight = nullptr);

// Adds a chat server to the account's list. A port text that is empty or above 65535 sends
// nothing; success carries domain, ":" and the port text as typed.
void add_server(const asio::any_io_executor& executor, std::string auth_address,
                std::string username, std::string token, std::string domain, std::string port_text,
                app::Sender<app::AddServerResult> sender,
                std::shared_ptr<void> in_flight = nullptr);

}  // namespace vesper::ui::gui
