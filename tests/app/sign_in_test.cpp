// Automatic sign-in from the saved login: one attempt at a time, paced after failures.

#include <gtest/gtest.h>

#include "app/app_fixture.hpp"
#include "app/servers.hpp"

namespace vesper::app {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using AutomaticSignIn = AppTest;

void save_login(VesperApp& app, const std::string& auth_address) {
  app.saved_username = "@ann:127.0.0.1";
  app.saved_token = "ann-token";
  app.saved_auth_address = auth_address;
}

TEST_F(AutomaticSignIn, OnlyOneAttemptIsInFlight) {
  SilentServer auth;  // never answers: the attempt waits for its deadline
  save_login(app, auth.address());
  ASSERT_TRUE(frames_until([&] { return auth.accepted() == 1; }));
  driver.run_frames_for(app, 1500ms);
  EXPECT_EQ(auth.accepted(), 1);
  EXPECT_TRUE(app.automatic_sign_in.running());
}

TEST_F(AutomaticSignIn, FailuresArePacedByADoublingPause) {
  save_login(app, nowhere);
  const auto start = std::chrono::steady_clock::now();
  const auto failures = [&] {
    return log.count(err, "Error fetching data: UnableToConnectToServer");
  };
  // Only frames a wake asks for: the pause's end must wake the window by itself.
  // The pause grows in the frame that sees the attempt's job gone, which may come after the one
  // that logged its failure.
  ASSERT_TRUE(driver.run_frames_until(
      app, [&] { return failures() == 3 && !app.automatic_sign_in.awaiting_outcome; }, 20s, false));
  // The attempts start at 0 s, after 1 s and after 2 s more; the next waits 4 s, the one after 8.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 2900ms);
  EXPECT_EQ(app.automatic_sign_in.pause.next, 8s);
}

TEST_F(AutomaticSignIn, ThePauseTopsOutAt30Seconds) {
  save_login(app, nowhere);
  for (int attempt = 0; attempt < 8; ++attempt) {
    // Until the frame that saw the attempt's job gone has set the pause: the job may still be
    // ending in the frame that logs its failure.
    ASSERT_TRUE(frames_until([&] {
      return log.count(err, "Error fetching data: UnableToConnectToServer") ==
                 static_cast<std::size_t>(attempt + 1) &&
             !app.automatic_sign_in.awaiting_outcome;
    }));
    app.automatic_sign_in.next_attempt = {};  // skip the wait itself
  }
  EXPECT_EQ(app.automatic_sign_in.pause.next, 30s);
}

TEST_F(AutomaticSignIn, ANewLoginOrAUserResetsThePacing) {
  save_login(app, nowhere);
  ASSERT_TRUE(logged(err, "Error fetching data: UnableToConnectToServer"));
  ASSERT_TRUE(frames_until([&] { return app.automatic_sign_in.pause.next == 2s; }));

  app.auth_domain_text = "127.0.0.1";
  app.auth_port_text = std::to_string(nowhere_port);
  app.login_token_channel.sender.send(std::string("new-token"));
  app.step();
  EXPECT_EQ(app.automatic_sign_in.pause.next, 1s);

  ASSERT_TRUE(frames_until([&] { return app.automatic_sign_in.pause.next == 2s; }));
  auto signed_in = user();
  signed_in.token = "new-token";
  app.user_data_channel.sender.send(signed_in);
  app.step();
  EXPECT_EQ(app.automatic_sign_in.pause.next, 1s);
  EXPECT_FALSE(app.automatic_sign_in.awaiting_outcome);
}

}  // namespace
}  // namespace vesper::app
