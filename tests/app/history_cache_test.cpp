// The message cache through the frame step, with Fast history on: a start shows what the last run
// kept and polls on from there, and what the account leaves or loses goes from the cache. Against
// a scripted chat server, with the cache in a temporary folder.

#include <gtest/gtest.h>

#include "app/app_fixture.hpp"
#include "app/servers.hpp"
#include "src/app/history_store.hpp"
#include "tests/support/temp_folder.hpp"

namespace vesper::app {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace requests = chat::requests;
namespace responses = chat::responses;

// A chat server that answers GetMessagesSince from its history, a page at a time.
class PagedHistory {
 public:
  bool inclusive = false;
  std::size_t page = 10;

  void add(chat::Message message) {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  std::vector<std::int64_t> positions() {
    std::lock_guard lock(mutex_);
    return positions_;
  }

  chat::VesperChatResponse answer(const chat::VesperChatRequest& request) {
    const auto* since = std::get_if<requests::GetMessagesSince>(&request);
    if (!since) throw std::runtime_error("not scripted");
    std::lock_guard lock(mutex_);
    positions_.push_back(since->id);
    return responses::GetMessagesSince{page_since(messages_, since->id, page, inclusive)};
  }

 private:
  std::mutex mutex_;
  std::vector<chat::Message> messages_;
  std::vector<std::int64_t> positions_;
};

class HistoryCacheTest : public AppTest {
 protected:
  TempFolder temp;
  const fs::path folder = temp.path() / "Vesper";
  std::shared_ptr<PagedHistory> history = std::make_shared<PagedHistory>();
  ScriptedChatServer chat{[history = history](const chat::VesperChatRequest& request) {
    return history->answer(request);
  }};
  std::vector<chat::Room> rooms{room(1, "general"), room(2, "random")};

  fs::path cache_file() const { return history_file(folder, nowhere, "@ann:127.0.0.1"); }
  HistoryServerKey lobby_key() const { return {"127.0.0.1", chat.port(), "lobby"}; }

  void add_messages(std::int64_t from, std::int64_t to, const std::string& roomid = "general") {
    for (auto id = from; id <= to; ++id)
      history->add(text_message(id, "message " + std::to_string(id), roomid));
  }

  // Signs `application` in with Fast history on and the cache in the test's folder, and lists
  // the server with the test's rooms, as a fetch would.
  void start(VesperApp& application) {
    application.preferences.fast_history = true;
    application.history_folder = folder;
    application.current_user = user();
    application.saved_username = "@ann:127.0.0.1";
    application.saved_token = "ann-token";
    application.saved_auth_address = nowhere;
    application.active_servers.emplace();
    auto lobby = server("lobby", "127.0.0.1", chat.port());
    lobby.rooms = rooms;
    application.active_servers->push_back(std::move(lobby));
  }

  std::vector<std::int64_t> held(const VesperApp& application) {
    std::vector<std::int64_t> ids;
    if (!application.active_servers || application.active_servers->empty()) return ids;
    for (const auto& message : application.active_servers->front().messages)
      ids.push_back(message.id);
    return ids;
  }

  // What the file holds for the scripted server now, read beside the writer as another
  // connection would.
  std::optional<ServerHistory> kept() {
    if (!fs::exists(cache_file())) return std::nullopt;
    auto store = HistoryStore::open(cache_file());
    if (!store) return std::nullopt;
    for (auto& server : store->load()) {
      if (server.server == lobby_key()) return std::move(server);
    }
    return std::nullopt;
  }
  bool kept_up_to(std::int64_t position) {
    return frames_until([&] {
      const auto found = kept();
      return found && found->position == position;
    });
  }

  // A run before the test's own, on a runtime of its own that ends with it, as a program that has
  // exited: nothing of it (its poller's last answer, the writer that keeps it) touches the file
  // once this returns. It receives the history (ids 1 to `last`) and keeps it.
  void previous_run(std::int64_t last) {
    FrameDriver own;
    VesperApp previous{own.runtime()};
    start(previous);
    ASSERT_TRUE(own.run_frames_until(
        previous, [&] { return held(previous).size() == static_cast<std::size_t>(last); }));
    ASSERT_TRUE(own.run_frames_until(previous, [&] {
      const auto found = kept();
      return found && found->position == last;
    }));
  }

  // A first run that receives the history (ids 1 to `last`) and keeps it.
  void first_run(std::int64_t last) {
    start(app);
    ASSERT_TRUE(frames_until([&] { return held(app).size() == static_cast<std::size_t>(last); }));
    ASSERT_TRUE(kept_up_to(last));
  }

  static std::vector<std::int64_t> ids(std::int64_t from, std::int64_t to) {
    std::vector<std::int64_t> all;
    for (auto id = from; id <= to; ++id)
      all.push_back(id);
    return all;
  }
};

// Under either bound, the next run shows the kept history before any answer and asks only for
// what came after it; the message an inclusive server repeats is held once.
class NextRun : public HistoryCacheTest, public ::testing::WithParamInterface<bool> {};

TEST_P(NextRun, ShowsTheKeptHistoryAndAsksOnlyForWhatCameAfter) {
  history->inclusive = GetParam();
  add_messages(1, 35);
  previous_run(35);
  add_messages(36, 40);
  const auto asked_before = history->positions().size();
  start(app);
  ASSERT_TRUE(frames_until([&] { return held(app) == ids(1, 40); }));
  const auto positions = history->positions();
  ASSERT_GT(positions.size(), asked_before);
  EXPECT_EQ(positions[asked_before], 35) << "the first question of this run";
  ASSERT_TRUE(kept_up_to(40));
  EXPECT_EQ(kept()->messages.size(), 40u);
  driver.run_frames_for(app, 300ms);
  EXPECT_EQ(held(app), ids(1, 40)) << "no message applied twice";
}

INSTANTIATE_TEST_SUITE_P(Bounds, NextRun, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Inclusive" : "Exclusive"; });

TEST_F(HistoryCacheTest, OnlyRoomsOfTheLatestRoomsAnswerAreShown) {
  add_messages(1, 10, "general");
  add_messages(11, 20, "random");
  previous_run(20);
  rooms = {room(1, "general")};  // "random" was deleted while the program was not running
  start(app);
  ASSERT_TRUE(frames_until([&] { return held(app).size() >= 10; }));
  driver.run_frames_for(app, 200ms);
  EXPECT_EQ(held(app), ids(1, 10));
  // And the deleted room's messages leave the cache.
  ASSERT_TRUE(frames_until([&] { return kept() && kept()->messages.size() == 10; }));
}

TEST_F(HistoryCacheTest, LogoutDeletesTheAccountsCache) {
  add_messages(1, 5);
  first_run(5);
  app.forget_account();
  ASSERT_TRUE(frames_until([&] { return !fs::exists(cache_file()); }));
  driver.run_frames_for(app, 200ms);
  EXPECT_FALSE(fs::exists(cache_file()));
  for (const auto& entry : fs::directory_iterator(folder))
    ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(HistoryCacheTest, LeavingAServerDeletesItsPart) {
  add_messages(1, 5);
  first_run(5);
  app.leave_server_channel.sender.send(LeftServer{"lobby", "127.0.0.1", chat.port()});
  ASSERT_TRUE(frames_until([&] { return fs::exists(cache_file()) && !kept(); }));
  EXPECT_TRUE(app.event_pollers.empty());
}

TEST_F(HistoryCacheTest, ADeletedRoomsMessagesGo) {
  add_messages(1, 5, "general");
  add_messages(6, 8, "random");
  first_run(8);
  auto record = server("lobby", "127.0.0.1", chat.port());
  app.rooms_data_channel.sender.send(std::pair(record, std::vector{room(2, "random")}));
  ASSERT_TRUE(frames_until([&] { return kept() && kept()->messages.size() == 3; }));
  EXPECT_EQ(kept()->position, 8);
}

// Servers at other addresses may share the server_id (every development server is "lobby"): one
// server's rooms answer says nothing about the rooms of another.
TEST_F(HistoryCacheTest, ARoomsAnswerForgetsOnlyItsOwnServersRooms) {
  const HistoryServerKey elsewhere{"127.0.0.1", nowhere_port, "lobby"};
  {
    auto store = HistoryStore::open(cache_file());
    ASSERT_TRUE(store) << store.error();
    store->store(elsewhere, std::vector{text_message(1, "kept", "general")}, 1);
  }
  add_messages(1, 5, "general");
  start(app);
  auto other = server("lobby");
  other.rooms = rooms;
  app.active_servers->push_back(std::move(other));
  ASSERT_TRUE(frames_until([&] { return held(app).size() == 5 && kept_up_to(5); }));
  ASSERT_EQ(app.active_servers->back().messages.size(), 1u);

  auto record = server("lobby", "127.0.0.1", chat.port());
  app.rooms_data_channel.sender.send(std::pair(record, std::vector{room(2, "random")}));
  ASSERT_TRUE(frames_until([&] { return kept() && kept()->messages.empty(); }));
  auto store = HistoryStore::open(cache_file());
  ASSERT_TRUE(store);
  const auto loaded = store->load();
  const auto found = std::find_if(loaded.begin(), loaded.end(),
                                  [&](const ServerHistory& h) { return h.server == elsewhere; });
  ASSERT_NE(found, loaded.end());
  EXPECT_EQ(found->messages.size(), 1u);
}

TEST_F(HistoryCacheTest, ADamagedCacheIsSetAsideAndRebuiltFromTheServer) {
  fs::create_directories(folder);
  const std::string garbage = "not a database, but someone's bytes all the same";
  write_bytes(cache_file(), garbage);
  add_messages(1, 25);
  start(app);
  ASSERT_TRUE(frames_until([&] { return held(app) == ids(1, 25); }));
  ASSERT_TRUE(kept_up_to(25));
  std::vector<fs::path> set_aside;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename().string().find(".damaged-") != std::string::npos) {
      set_aside.push_back(entry.path());
    }
  }
  ASSERT_EQ(set_aside.size(), 1u);
  EXPECT_EQ(file_bytes(set_aside[0]), garbage);
  EXPECT_EQ(log.count_starting(spdlog::level::warn, "The message cache "), 1u);
}

// A file that opens but holds a damaged block: found when the history is read, the file is set
// aside and the server sends the history again into a new one.
TEST_F(HistoryCacheTest, ADamagedBlockIsSetAsideAndTheHistoryRebuilt) {
  add_messages(1, 25);
  previous_run(25);
  {
    auto store = HistoryStore::open(cache_file());
    ASSERT_TRUE(store) << store.error();
    store->database().execute("UPDATE blocks SET body = substr(body, 1, length(body) - 3)");
  }
  const auto asked_before = history->positions().size();
  start(app);
  ASSERT_TRUE(frames_until([&] { return held(app) == ids(1, 25); }));
  const auto positions = history->positions();
  EXPECT_NE(
      std::find(positions.begin() + static_cast<std::ptrdiff_t>(asked_before), positions.end(), 0),
      positions.end())
      << "asked for the whole history";
  ASSERT_TRUE(kept_up_to(25));
  std::size_t set_aside = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    set_aside += entry.path().filename().string().find(".damaged-") != std::string::npos;
  EXPECT_EQ(set_aside, 1u);
  EXPECT_EQ(log.count_starting(spdlog::level::warn, "The message cache "), 1u);
}

TEST_F(HistoryCacheTest, WithoutFastHistoryNothingIsKept) {
  add_messages(1, 5);
  start(app);
  app.preferences.fast_history = false;
  ASSERT_TRUE(frames_until([&] { return held(app).size() == 5; }));
  driver.run_frames_for(app, 200ms);
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
}  // namespace vesper::app
