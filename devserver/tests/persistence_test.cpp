// Data in a data folder survives a restart of both servers, in files only their owner can read,
// without an account token stored as given.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "devserver/tests/harness.hpp"
#include "tests/support/temp_folder.hpp"

namespace vesper::devserver::testing {
namespace {

using rpc::current_context;
using testing_support::file_bytes;
using testing_support::TempFolder;

// The permission bits alone: a regular file with mode 0100600 gives 0600. A path that cannot be
// read gives 0, which equals neither mode expected below, so a missing file fails the test.
unsigned mode_of(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 0777;
}

TEST(DevServerStorage, SurvivesRestartInPrivateFiles) {
  TempFolder temporary;
  // The test does not create this folder itself. `temporary` is declared before the harness, so it
  // is destroyed after the servers that keep files in it.
  const auto folder = temporary.path() / "data";
  Harness harness({.data_folder = folder});
  const std::string bob = "@bob:localhost";
  const std::string token = harness.sign_up(bob, "bob@example.com");
  // Made once and used on both sides of the restart; it still fits afterwards because the chat
  // server keeps its id and port.
  const auto server_token = harness.server_token(token);
  chat::Message first;
  {
    // The block closes over both clients, so they are gone before the servers stop.
    const auto auth = harness.connect_auth();
    ok(answer(harness.run(auth.add_server(current_context(), bob, token, "127.0.0.1",
                                          harness.chat_server().port()))));
    const auto chat = harness.connect_chat();
    const auto user =
        ok(answer(harness.run(chat.join_server(current_context(), server_token, bob))));
    const auto room = ok(answer(harness.run(chat.create_room(
        current_context(), server_token, bob, chat::Room{0, "general", false, false}))));
    // Keeps the message as the server answered it, to compare whole with what is read back later.
    first = ok(answer(harness.run(chat.send_message(
        current_context(), server_token,
        chat::Message{0, Timestamp{}, user, room, chat::content::Text{"before"}}))));
  }

  harness.restart();

  const auto auth = harness.connect_auth();
  const auto account = ok(answer(harness.run(auth.get_all_data(current_context(), bob, token))));
  EXPECT_EQ(account.servers, "127.0.0.1:" + std::to_string(harness.chat_server().port()));
  const auto chat = harness.connect_chat();
  // The chat server checks this token with a freshly started authentication server.
  EXPECT_TRUE(answer(harness.run(chat.is_user_owner(current_context(), server_token))));
  const auto messages =
      ok(answer(harness.run(chat.get_messages_since(current_context(), server_token, bob, 0))));
  EXPECT_EQ(messages, std::vector<chat::Message>{first});
  // Fetches bob without joining again, so this and the post below also show that his membership
  // was stored.
  const auto user = ok(answer(harness.run(chat.get_user(current_context(), bob))));
  const auto second = ok(answer(harness.run(chat.send_message(
      current_context(), server_token,
      chat::Message{0, Timestamp{}, user, first.room, chat::content::Text{"after"}}))));
  EXPECT_GT(second.id, first.id) << "ids keep increasing across restarts";

  EXPECT_EQ(mode_of(folder), 0700u);
  // "lobby" is the default server_id in HarnessOptions, so changing that default changes this file
  // name.
  for (const auto* name : {"auth.sqlite3", "chat-lobby.sqlite3", "token.key"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(mode_of(folder / name), 0600u);
  }
  // Looks through each entry in the folder, not just the three named above, while the servers are
  // still running.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    SCOPED_TRACE(entry.path().string());
    EXPECT_EQ(file_bytes(entry.path()).find(token), std::string::npos);
  }
}

}  // namespace
}  // namespace vesper::devserver::testing
