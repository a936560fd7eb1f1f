// Fast history in the message view: after a restart, the history shown from the cache is the one
// shown before it, whatever else the user prefers (each preference may make the view read another
// index or take another path).

#include <gtest/gtest.h>

#include "app/servers.hpp"
#include "src/app/history_store.hpp"
#include "tests/support/temp_folder.hpp"
#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

namespace fs = std::filesystem;
using ui::WidgetKind;

// Starts from the fixture's text message and replaces its sender and content, so the remaining
// fields stay as text_message fills them.
chat::Message sent(std::int64_t id, const std::string& userid, chat::MessageData data) {
  auto message = text_message(id, "");
  message.user.userid = userid;
  message.data = std::move(data);
  return message;
}

// Texts, and messages about them: what the view shows differs with "Replies, edits and reactions".
std::vector<chat::Message> conversation() {
  // The ids run from 1 to 5, and the last one doubles as the position of a complete history.
  // Adding a message means changing each 5 the test and all_kept() compare with.
  const std::string ann = "@ann:localhost";
  const std::string bob = "@bob:localhost";
  return {
      sent(1, ann, chat::content::Text{"question"}),
      sent(2, bob, chat::content::Reply{1, "answer"}),
      sent(3, ann, chat::content::Edit{1, "question, mended"}),
      sent(4, bob, chat::content::Reaction{1, "+1"}),
      sent(5, bob, chat::content::Text{"stays"}),
  };
}

// A chat server that answers GetMessagesSince from its history and notes every position asked.
class History {
 public:
  // Hands out a copy made under the lock, so the caller can index it while answer() notes further
  // requests.
  std::vector<std::int64_t> positions() {
    std::lock_guard lock(mutex_);
    return positions_;
  }
  chat::VesperChatResponse answer(const chat::VesperChatRequest& request) {
    const auto* since = std::get_if<chat::requests::GetMessagesSince>(&request);
    // The handler scripts a single kind of request; any other ends in this exception and leaves no
    // position behind.
    if (!since) throw std::runtime_error("not scripted");
    std::lock_guard lock(mutex_);
    positions_.push_back(since->id);
    return chat::responses::GetMessagesSince{page_since(messages_, since->id, 10, false)};
  }

 private:
  std::mutex mutex_;
  const std::vector<chat::Message> messages_ = conversation();
  std::vector<std::int64_t> positions_;
};

// Named by the preference turned on beside Fast history; "" for Fast history alone.
class FastHistoryPanels : public AppTest, public ::testing::WithParamInterface<std::string_view> {
 protected:
  TempFolder temp;
  const fs::path folder = temp.path() / "Vesper";
  // Declared before the chat server, whose handler copies this pointer while members are
  // initialised in order. The copy keeps the History alive as long as the handler.
  std::shared_ptr<History> history = std::make_shared<History>();
  ScriptedChatServer chat{[history = history](const chat::VesperChatRequest& request) {
    return history->answer(request);
  }};

  void start(app::VesperApp& application) {
    application.preferences.fast_history = true;
    // Finds the preference by name and sets it through its member pointer. The empty parameter
    // matches no named field, which leaves Fast history on by itself.
    for (const auto& field : app::preference_fields) {
      if (field.name == GetParam()) application.preferences.*field.member = true;
    }
    application.history_folder = folder;
    application.current_user = user();
    application.saved_username = "@ann:127.0.0.1";
    application.saved_token = "ann-token";
    // This address, the folder and the saved username are what all_kept() builds the cache file's
    // path from, so they must agree in both places.
    application.saved_auth_address = nowhere;
    application.active_servers.emplace();
    auto lobby = server("lobby", "127.0.0.1", chat.port());
    lobby.rooms = {room(1, "general")};
    application.active_servers->push_back(std::move(lobby));
    application.selected_server_id = "lobby";
    application.selected_room_id = "general";
  }

  // Whether the cache file holds the whole conversation, read beside the writer.
  bool all_kept() {
    const auto file = app::history_file(folder, nowhere, "@ann:127.0.0.1");
    if (!fs::exists(file)) return false;
    auto store = app::HistoryStore::open(file);
    if (!store) return false;
    for (const auto& server : store->load()) {
      // The port identifies the scripted server's record; position 5 is the id of the last
      // message.
      if (server.server.address.port == chat.port()) return server.position == 5;
    }
    return false;
  }
};

TEST_P(FastHistoryPanels, TheHistoryShownAfterARestartIsTheOneShownBefore) {
  std::vector<std::string> before;
  {
    // The inner scope is the restart: the first application is destroyed at its end, before the
    // next one starts on the same folder.
    app::VesperApp first(driver.runtime());
    HeadlessGui gui;
    start(first);
    // Five messages in memory do not prove that they were written, so the wait also covers the
    // file. Otherwise the next run could start from a partial cache.
    ASSERT_TRUE(gui.frames_until(first, driver, [&] {
      return first.active_servers->front().messages.size() == 5 && all_kept();
    }));
    gui.frame(first);
    before = gui.record.labels(WidgetKind::label, "message_panel");
  }
  // Two empty views would compare equal, and the comparison below would prove nothing.
  ASSERT_FALSE(before.empty());
  // Requests up to this count belong to the first run; the loop at the end looks only at later
  // ones.
  const auto asked_before = history->positions().size();

  app::VesperApp next(driver.runtime());
  HeadlessGui gui;
  start(next);
  const auto shown = [&] { return gui.record.labels(WidgetKind::label, "message_panel"); };
  ASSERT_TRUE(gui.frames_until(next, driver, [&] {
    return log.count_starting(spdlog::level::info, "Showing 5 cached messages of the server") == 1;
  }));
  // The view may need more frames after the log line, so the comparison is repeated for up to two
  // seconds.
  EXPECT_TRUE(gui.frames_until(
      next, driver, [&] { return shown() == before; }, std::chrono::seconds(2)))
      << "shown: " << ::testing::PrintToString(shown())
      << "\nbefore: " << ::testing::PrintToString(before);
  const auto positions = history->positions();
  // A restart that asks from 5 wants only what follows the cached messages; a lower position would
  // fetch some of them again. With no new request the loop checks nothing.
  for (auto asked = asked_before; asked < positions.size(); ++asked)
    EXPECT_EQ(positions[asked], 5) << "the history came from the cache";
}

std::vector<std::string_view> beside_fast_history() {
  std::vector<std::string_view> names{""};
  for (const auto& field : app::preference_fields) {
    // Fast history is already on in each run, so listing it too would repeat the "" case.
    if (field.member != &app::Preferences::fast_history) names.push_back(field.name);
  }
  return names;
}

INSTANTIATE_TEST_SUITE_P(Preferences, FastHistoryPanels, ::testing::ValuesIn(beside_fast_history()),
                         [](const auto& info) {
                           // GoogleTest rejects empty test names, hence "alone" for "".
                           return info.param.empty() ? std::string("alone")
                                                     : std::string(info.param);
                         });

}  // namespace
}  // namespace vesper::testing_support
