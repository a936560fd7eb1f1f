#pragma once
// A VesperApp whose jobs run on a FrameDriver, with its log captured, and the small records the
// tests feed it.

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>

#include "app/frame_driver.hpp"
#include "app/records.hpp"
#include "src/app/vesper_app.hpp"
#include "tests/support/log_capture.hpp"

namespace vesper::testing_support {

// A loopback port on which nothing listens, so every connection attempt is refused at once. The
// port stays bound (without address reuse, never listening) for the holder's lifetime: a port
// merely found free could be handed to another test's server running beside this one.
class ClosedPort {
 public:
  ClosedPort() : socket_(io_) {
    socket_.open(asio::ip::tcp::v4());
    socket_.bind({asio::ip::make_address("127.0.0.1"), 0});
  }
  std::uint16_t port() const { return socket_.local_endpoint().port(); }

 private:
  asio::io_context io_;
  asio::ip::tcp::socket socket_;
};

class AppTest : public ::testing::Test {
 protected:
  // Declared in this order so that the application goes first, then its jobs' threads, then the
  // log capture nobody writes to any more.
  LogCapture log;
  LogCapture gui_log{"vesper_client::ui::gui"};  // the jobs the interface starts
  asio::io_context idle_io;  // the records' connections: never run, so they stay as they are
  FrameDriver driver;
  app::VesperApp app{driver.runtime()};

  const ClosedPort closed_port;
  const std::uint16_t nowhere_port = closed_port.port();
  const std::string nowhere = "127.0.0.1:" + std::to_string(nowhere_port);

  types::CServer server(std::string server_id, std::string domain, std::uint16_t port) {
    return server_record(idle_io, std::move(server_id), std::move(domain), port);
  }
  // A server whose connection has already failed: every call on it fails as a call.
  types::CServer broken_server(std::string server_id) {
    return server_record(driver.io(), std::move(server_id), "127.0.0.1", nowhere_port);
  }
  // A server at an address where nothing listens, so that its poller never gets anywhere.
  types::CServer server(std::string server_id) {
    return server(std::move(server_id), "127.0.0.1", nowhere_port);
  }

  types::CUser user(std::vector<std::string> server_addresses = {}) {
    return types::CUser{.id = 1,
                        .auth_address = nowhere,
                        .username = "@ann:127.0.0.1",
                        .email = "ann@example.com",
                        .server_addresses = std::move(server_addresses),
                        .token = "ann-token"};
  }

  void sign_in_locally() {
    app.current_user = user();
    app.saved_username = "@ann:127.0.0.1";
    app.saved_token = "ann-token";
    app.saved_auth_address = nowhere;
  }

  template <class Done>
  bool frames_until(Done done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    return driver.run_frames_until(app, done, bound);
  }

  bool logged(spdlog::level::level_enum level, const std::string& text) {
    return frames_until([&] { return log.count(level, text) > 0; });
  }
};

using spdlog::level::err;
using spdlog::level::info;

}  // namespace vesper::testing_support
