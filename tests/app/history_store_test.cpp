// The message cache's file on its own: what goes in comes back, its permissions, and what becomes
// of a damaged file or one of another schema. Real files in a temporary folder.

#include "src/app/history_store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "app/records.hpp"
#include "app/temp_folder.hpp"

namespace vesper::app {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;
namespace content = chat::content;

chat::Message message_with(std::int64_t id, chat::MessageData data) {
  auto message = text_message(id, "");
  message.data = std::move(data);
  return message;
}

// One message of each kind of content, and the edges of the other columns.
std::vector<chat::Message> every_kind() {
  std::vector<chat::Message> messages{
      message_with(1, content::Text{"plain"}),
      message_with(2, content::Attachment{}),
      message_with(3, content::Reply{1, "a reply"}),
      message_with(4, content::Edit{1, "edited"}),
      message_with(5, content::Reaction{1, "\xF0\x9F\x91\x8D"}),
      message_with(6, content::Redaction{3}),
      message_with(7, content::Text{""}),
      message_with(8, content::Text{std::string("nul\0inside", 10)}),
  };
  auto& flagged = messages.emplace_back(message_with(INT64_MAX, content::Text{"last"}));
  flagged.timestamp = {-62135596800, 999999999};
  flagged.user = {.id = -1, .userid = "@root:host", .name = "Root", .owner = true, .admin = true};
  flagged.room = {.id = 9, .roomid = "staff", .admin_only_send = true, .admin_only_view = true};
  return messages;
}

class HistoryStoreTest : public ::testing::Test {
 protected:
  TempFolder temp;
  const fs::path folder = temp.path() / "cache" / "Vesper";
  const fs::path file = history_file(folder, "auth.example:5052", "@ann:auth.example");
  const HistoryServerKey lobby{"127.0.0.1", 5051, "lobby"};

  HistoryStore open() {
    auto store = HistoryStore::open(file);
    if (!store) throw std::runtime_error(store.error());
    return std::move(*store);
  }
};

unsigned mode_of(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return 0;
  return status.st_mode & 0777;
}

TEST_F(HistoryStoreTest, WhatIsStoredComesBackAfterReopening) {
  const auto messages = every_kind();
  {
    auto store = open();
    store.store(lobby, messages, 41);
    // Answers overlap (an inclusive bound repeats the last message): each message is kept once.
    store.store(lobby, std::span(messages).last(2), INT64_MAX);
    store.store({"127.0.0.1", 5052, "lobby"}, std::span(messages).first(1), 1);
  }
  auto loaded = open().load();
  ASSERT_EQ(loaded.size(), 2u);
  const auto& first = loaded[0].server == lobby ? loaded[0] : loaded[1];
  const auto& other = loaded[0].server == lobby ? loaded[1] : loaded[0];
  EXPECT_EQ(first.messages, messages);
  EXPECT_EQ(first.position, INT64_MAX);
  EXPECT_EQ(other.server, (HistoryServerKey{"127.0.0.1", 5052, "lobby"}));
  EXPECT_EQ(other.messages, std::vector<chat::Message>(messages.begin(), messages.begin() + 1));
}

// A long history is read in spans of ids by several connections; the spans meet without a gap or
// an overlap, whatever the ids are.
TEST_F(HistoryStoreTest, ALongHistoryReadBySeveralReadersComesBackWhole) {
  std::vector<chat::Message> messages;
  const auto count = HistoryStore::parallel_read_threshold + 7;
  messages.push_back(text_message(INT64_MIN, "lowest"));
  for (std::int64_t i = 0; i < count - 2; ++i)
    messages.push_back(text_message(-1000 + i * 3, "m" + std::to_string(i)));
  messages.push_back(text_message(INT64_MAX, "highest"));
  {
    auto store = open();
    sqlite::Transaction transaction(store.database());
    store.store(lobby, messages, INT64_MAX);
    transaction.commit();
  }
  for (const unsigned readers : {1u, 3u, 4u}) {
    SCOPED_TRACE(readers);
    auto loaded = open().load(readers);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_TRUE(loaded[0].messages == messages);
  }
}

TEST_F(HistoryStoreTest, TheFolderAndFilesArePrivate) {
  auto store = open();
  store.store(lobby, every_kind(), 9);
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  ASSERT_TRUE(fs::exists(file.string() + "-wal"));
  EXPECT_EQ(mode_of(file.string() + "-wal"), 0600u);
  EXPECT_EQ(mode_of(file.string() + "-shm"), 0600u);
}

TEST_F(HistoryStoreTest, AnExistingFolderAndFileAreMadePrivate) {
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::all);
  write_bytes(file, "");
  fs::permissions(file, fs::perms::all);
  open();
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST_F(HistoryStoreTest, ADamagedFileIsSetAsideAndANewOneMade) {
  fs::create_directories(folder);
  const std::string garbage(8192, 'x');
  write_bytes(file, garbage);
  std::optional<fs::path> set_aside;
  auto store = HistoryStore::open(file, &set_aside);
  ASSERT_TRUE(store) << store.error();
  ASSERT_TRUE(set_aside);
  EXPECT_EQ(set_aside->parent_path(), folder);
  EXPECT_TRUE(set_aside->filename().string().starts_with(file.filename().string() + ".damaged-"));
  EXPECT_EQ(file_bytes(*set_aside), garbage);
  EXPECT_TRUE(store->load().empty());
  store->store(lobby, every_kind(), 9);
  EXPECT_EQ(store->load().size(), 1u);
}

TEST_F(HistoryStoreTest, AFileWhoseTablesAreBrokenIsSetAside) {
  {
    auto store = open();
    store.store(lobby, every_kind(), 9);
    store.database().execute("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // Past the first page the tables' pages are overwritten; the header still reads.
  auto bytes = file_bytes(file);
  ASSERT_GT(bytes.size(), 4096u);
  std::fill(bytes.begin() + 4096, bytes.end(), '\xff');
  write_bytes(file, bytes);
  std::optional<fs::path> set_aside;
  auto store = HistoryStore::open(file, &set_aside);
  ASSERT_TRUE(store) << store.error();
  EXPECT_TRUE(set_aside);
  EXPECT_TRUE(store->load().empty());
}

// A file that an older version (or another program) left: replaced, since its rows cannot be read
// as this schema's.
TEST_F(HistoryStoreTest, AFileOfAnotherSchemaIsReplaced) {
  for (const char* older : {"CREATE TABLE messages(json TEXT)",
                            "CREATE TABLE messages(json TEXT); PRAGMA user_version = 7"}) {
    SCOPED_TRACE(older);
    fs::create_directories(folder);
    {
      sqlite3* raw = nullptr;
      ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(raw, older, nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(raw);
    }
    std::optional<fs::path> set_aside;
    auto store = HistoryStore::open(file, &set_aside);
    ASSERT_TRUE(store) << store.error();
    EXPECT_FALSE(set_aside);
    EXPECT_TRUE(store->load().empty());
    store->store(lobby, every_kind(), 9);
    EXPECT_EQ(store->load().at(0).messages.size(), every_kind().size());
    store = tl::unexpected(std::string());
    ASSERT_TRUE(HistoryStore::remove_files(file));
  }
}

TEST_F(HistoryStoreTest, AServerOrARoomIsForgotten) {
  auto store = open();
  const HistoryServerKey other{"127.0.0.1", 5052, "lobby"};
  store.store(lobby, std::vector{text_message(1, "a", "general"), text_message(2, "b", "random")},
              2);
  store.store(other, std::vector{text_message(1, "c", "general")}, 1);
  store.forget_room(lobby, "general");
  auto loaded = store.load();
  ASSERT_EQ(loaded.size(), 2u);
  for (const auto& history : loaded) {
    if (history.server == lobby) {
      ASSERT_EQ(history.messages.size(), 1u);
      EXPECT_EQ(history.messages[0].room.roomid, "random");
      EXPECT_EQ(history.position, 2);  // forgetting a room does not ask for it again
    } else {
      EXPECT_EQ(history.messages.size(), 1u);
    }
  }
  store.forget_server(lobby);
  loaded = store.load();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(loaded[0].server, other);
}

TEST(HistoryFolder, FollowsTheCacheHome) {
  struct Case {
    const char* xdg;
    const char* home;
    fs::path expected;
  };
  for (const auto& [xdg, home, expected] : std::vector<Case>{
           {"/x/cache", "/home/ann", "/x/cache/Vesper"},
           {nullptr, "/home/ann", "/home/ann/.cache/Vesper"},
           {"", "/home/ann", "/home/ann/.cache/Vesper"},
           {"relative/cache", "/home/ann", "/home/ann/.cache/Vesper"},
           {nullptr, nullptr, {}},
       }) {
    EXPECT_EQ(default_history_folder(xdg, home), expected) << (xdg ? xdg : "(unset)");
  }
}

TEST(HistoryFolder, EachAccountHasAFileWhoseNameNoInputShapes) {
  const fs::path folder = "/cache/Vesper";
  const auto ann = history_file(folder, "auth.example:5052", "@ann:auth.example");
  EXPECT_EQ(ann.parent_path(), folder);
  EXPECT_EQ(ann, history_file(folder, "auth.example:5052", "@ann:auth.example"));
  EXPECT_NE(ann, history_file(folder, "auth.example:5053", "@ann:auth.example"));
  EXPECT_NE(ann, history_file(folder, "auth.example:5052", "@bob:auth.example"));
  const auto odd = history_file(folder, "../../etc:1", "@x/../../y:z");
  EXPECT_EQ(odd.parent_path(), folder);
  EXPECT_EQ(odd.filename().string().find_first_not_of("history-0123456789abcdef.sqlite3"),
            std::string::npos);
}

}  // namespace
}  // namespace vesper::app
