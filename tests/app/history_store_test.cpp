// The message cache's file on its own: what goes in comes back, its permissions, and what becomes
// of a damaged file or one of another schema. Real files in a temporary folder.

#include "src/app/history_store.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <map>

#include "app/records.hpp"
#include "tests/support/temp_folder.hpp"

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

// "m" and the number, the text of the long histories' messages. Not "m" + std::to_string(n): GCC 12
// at -O3 inlines that into a std::string::insert whose copy it cannot bound and fails the Release
// build with a false -Wrestrict overlap (GCC bug 105329).
std::string short_text(std::int64_t n) {
  std::string text = "m";
  text += std::to_string(n);
  return text;
}

// The lobby server at a second port. Built out of line: GCC 12 at -O3 inlines a braced key into the
// comparisons that follow and fails the Release build with a false -Wmaybe-uninitialized on the
// domain's string.
[[gnu::noinline]] HistoryServerKey lobby_at_second_port() {
  return HistoryServerKey{{"127.0.0.1", 5052}, "lobby"};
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

// Runs SQL on the file over a connection of its own, as another program (or a damaged disk)
// would change it.
void change_file(const fs::path& file, const std::string& sql) {
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &raw), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
      << (error ? error : "") << " in " << sql;
  sqlite3_free(error);
  sqlite3_close(raw);
}

std::int64_t blocks_in(HistoryStore& store) {
  auto query = store.database().query("SELECT count(*) FROM blocks");
  return query.step() ? query.integer(0) : -1;
}

std::vector<std::int64_t> ids_of(const std::vector<chat::Message>& messages) {
  std::vector<std::int64_t> ids;
  for (const auto& message : messages)
    ids.push_back(message.id);
  return ids;
}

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
    store.store(lobby_at_second_port(), std::span(messages).first(1), 1);
  }
  auto loaded = open().load();
  ASSERT_EQ(loaded.size(), 2u);
  const auto& first = loaded[0].server == lobby ? loaded[0] : loaded[1];
  const auto& other = loaded[0].server == lobby ? loaded[1] : loaded[0];
  EXPECT_EQ(wire_records(first.messages), messages);
  EXPECT_EQ(first.position, INT64_MAX);
  EXPECT_EQ(other.server, lobby_at_second_port());
  EXPECT_EQ(wire_records(other.messages),
            std::vector<chat::Message>(messages.begin(), messages.begin() + 1));
}

// A long history is read in runs of blocks by several connections; the runs meet without a gap or
// an overlap, whatever the ids are, and the index made beside them is the one of the whole.
TEST_F(HistoryStoreTest, ALongHistoryReadBySeveralReadersComesBackWhole) {
  std::vector<chat::Message> messages;
  const auto count = HistoryStore::parallel_read_threshold + 7;
  messages.push_back(text_message(INT64_MIN, "lowest"));
  for (std::int64_t i = 0; i < count - 2; ++i) {
    messages.push_back(
        text_message(-1000 + i * 3, short_text(i), i % 5000 < 2500 ? "general" : "random"));
    if (i % 7 == 0) messages.back().data = content::Reaction{1, "+"};
  }
  messages.push_back(text_message(INT64_MAX, "highest", "staff"));
  std::map<std::string, std::vector<std::uint32_t>> texts;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (std::holds_alternative<content::Text>(messages[i].data)) {
      texts[messages[i].room.roomid].push_back(static_cast<std::uint32_t>(i));
    }
  }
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
    EXPECT_TRUE(wire_records(loaded[0].messages) == messages);
    EXPECT_EQ(loaded[0].roomids, (std::vector<std::string>{"general", "random", "staff"}));
    for (const auto& [roomid, positions] : texts) {
      const auto* room = loaded[0].text_index.room(roomid);
      ASSERT_TRUE(room) << roomid;
      EXPECT_TRUE(room->positions == positions) << roomid;
    }
  }
}

// Messages are kept in blocks of consecutive ids: however the answers come (a page at a time,
// one message at a time, repeating the last one, out of order, older than all that is held), the
// file holds each message once, in id order, in blocks filled up rather than one per answer.
TEST_F(HistoryStoreTest, AnswersOfAnyShapeAreKeptOnceInIdOrder) {
  const auto numbered = [](std::int64_t from, std::int64_t to, std::int64_t step = 1) {
    std::vector<std::int64_t> ids;
    for (auto id = from; step > 0 ? id <= to : id >= to; id += step)
      ids.push_back(id);
    return ids;
  };
  const auto pages = [](std::vector<std::int64_t> ids, std::size_t size, bool repeat_last) {
    std::vector<std::vector<std::int64_t>> answers;
    for (std::size_t at = 0; at < ids.size(); at += size) {
      auto& answer = answers.emplace_back();
      if (repeat_last && at > 0) answer.push_back(ids[at - 1]);
      for (std::size_t i = at; i < std::min(ids.size(), at + size); ++i)
        answer.push_back(ids[i]);
    }
    return answers;
  };
  const auto evens_then_odds = [&] {
    auto answers = pages(numbered(2, 3000, 2), 700, false);
    for (auto& answer : pages(numbered(1, 2999, 2), 900, false))
      answers.push_back(std::move(answer));
    return answers;
  };
  const auto each_reversed = [](std::vector<std::vector<std::int64_t>> answers) {
    for (auto& answer : answers)
      std::reverse(answer.begin(), answer.end());
    return answers;
  };
  const auto descending = [&] {
    std::vector<std::vector<std::int64_t>> answers;
    for (std::int64_t top = 3000; top > 0; top -= 500)
      answers.push_back(numbered(top - 499, top));
    return answers;
  };
  struct Case {
    const char* what;
    std::int64_t last;  // the ids are 1 to `last`
    std::vector<std::vector<std::int64_t>> answers;
    std::int64_t blocks;  // at most, for the writer's limits
  };
  for (const auto& [what, last, answers, blocks] : std::vector<Case>{
           {"pages of 1000", 3000, pages(numbered(1, 3000), 1000, false), 3},
           {"pages repeating the last id", 3000, pages(numbered(1, 3000), 1000, true), 3},
           {"one message at a time", 1100, pages(numbered(1, 1100), 1, false), 2},
           {"pages of 7 repeating the last id", 1100, pages(numbered(1, 1100), 7, true), 2},
           {"pages in falling order", 3000, each_reversed(pages(numbered(1, 3000), 999, false)), 3},
           {"evens, then the odds between them", 3000, evens_then_odds(), 4},
           {"older pages after newer ones", 3000, descending(), 6},
       }) {
    SCOPED_TRACE(what);
    {
      auto store = open();
      for (const auto& answer : answers) {
        std::vector<chat::Message> messages;
        for (const auto id : answer)
          messages.push_back(text_message(id, "message " + std::to_string(id)));
        sqlite::Transaction transaction(store.database());
        store.store(lobby, messages, answer.back());
        transaction.commit();
      }
      EXPECT_LE(blocks_in(store), blocks);
    }
    auto loaded = open().load();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(ids_of(wire_records(loaded[0].messages)), numbered(1, last));
    EXPECT_EQ(types::to_message(loaded[0].messages[41]), text_message(42, "message 42"));
    ASSERT_TRUE(HistoryStore::remove_files(file));
  }
}

// Of two messages with one id, the one kept first stays: in one answer, or one held and one new.
TEST_F(HistoryStoreTest, AMessageHeldIsNeverReplaced) {
  auto store = open();
  store.store(lobby, std::vector{text_message(5, "first"), text_message(5, "second")}, 5);
  store.store(lobby,
              std::vector{text_message(3, "new"), text_message(5, "third"), text_message(9, "new")},
              9);
  const auto loaded = store.load();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_EQ(
      wire_records(loaded[0].messages),
      (std::vector{text_message(3, "new"), text_message(5, "first"), text_message(9, "new")}));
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
// as this schema's; with it goes the position it kept, so the servers send the history again.
TEST_F(HistoryStoreTest, AFileOfAnotherSchemaIsReplaced) {
  const char* one_row_per_message = R"(
    CREATE TABLE servers(key INTEGER PRIMARY KEY, domain TEXT NOT NULL, port INTEGER NOT NULL,
      server_id TEXT NOT NULL, position INTEGER NOT NULL, UNIQUE(domain, port, server_id));
    CREATE TABLE messages(server INTEGER NOT NULL, id INTEGER NOT NULL, seconds INTEGER NOT NULL,
      nanos INTEGER NOT NULL, user_id INTEGER NOT NULL, userid TEXT NOT NULL, name TEXT NOT NULL,
      room_id INTEGER NOT NULL, roomid TEXT NOT NULL, flags INTEGER NOT NULL,
      kind INTEGER NOT NULL, referencing_id INTEGER, body TEXT, PRIMARY KEY(server, id))
      WITHOUT ROWID;
    INSERT INTO servers VALUES(1, '127.0.0.1', 5051, 'lobby', 41);
    INSERT INTO messages VALUES(1, 41, 1714586649, 0, 12, '@ann:localhost', 'Ann', 1, 'general',
      0, 0, NULL, 'kept by the last version');
    PRAGMA user_version = 1;
  )";
  for (const char* older :
       {"CREATE TABLE messages(json TEXT)",
        "CREATE TABLE messages(json TEXT); PRAGMA user_version = 7", one_row_per_message}) {
    SCOPED_TRACE(older);
    fs::create_directories(folder);
    change_file(file, older);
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
  const HistoryServerKey other = lobby_at_second_port();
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

// A block whose bytes or row were changed is damage, found when the history is read (by one
// reader or by several) and when an answer is added to it, never taken in part.
TEST_F(HistoryStoreTest, ADamagedBlockIsFoundOnReadingAndWriting) {
  std::vector<chat::Message> messages;
  const auto count = HistoryStore::parallel_read_threshold + 7;
  for (std::int64_t id = 1; id <= count; ++id)
    messages.push_back(text_message(id, short_text(id)));
  const std::string first = "(SELECT min(rowid) FROM blocks)";
  const std::string last = "(SELECT max(rowid) FROM blocks)";
  for (const std::string& damage : {
           "UPDATE blocks SET body = substr(body, 1, length(body) - 1) WHERE rowid = " + last,
           "UPDATE blocks SET body = substr(body, 1, 9) WHERE rowid = " + last,
           "UPDATE blocks SET body = body || x'00' WHERE rowid = " + last,
           "UPDATE blocks SET body = zeroblob(length(body)) WHERE rowid = " + last,
           "UPDATE blocks SET body = x'' WHERE rowid = " + last,
           "UPDATE blocks SET count = count - 1 WHERE rowid = " + last,
           "UPDATE blocks SET count = 0 WHERE rowid = " + last,
           "UPDATE blocks SET last_id = last_id - 1 WHERE rowid = " + last,
           "UPDATE blocks SET first_id = first_id - 1 WHERE rowid = " + last,
           "UPDATE blocks SET body = (SELECT body FROM blocks WHERE rowid = " + first +
               ") WHERE rowid = " + last,
       }) {
    SCOPED_TRACE(damage);
    {
      auto store = open();
      sqlite::Transaction transaction(store.database());
      store.store(lobby, messages, count);
      transaction.commit();
    }
    change_file(file, damage);
    for (const unsigned readers : {1u, 4u}) {
      try {
        open().load(readers);
        ADD_FAILURE() << "read with " << readers << " reader(s)";
      } catch (const sqlite::StorageError& error) {
        EXPECT_TRUE(error.damaged()) << error.what();
      }
    }
    try {
      open().store(lobby, std::vector{text_message(count + 1, "next")}, count + 1);
      ADD_FAILURE() << "written to";
    } catch (const sqlite::StorageError& error) {
      EXPECT_TRUE(error.damaged()) << error.what();
    }
    ASSERT_TRUE(HistoryStore::remove_files(file));
  }
}

// A block holds the messages of every room in its span of ids: forgetting one room rewrites the
// blocks it is in without its messages, and drops the blocks it alone was in.
TEST_F(HistoryStoreTest, ARoomIsForgottenOutOfMixedBlocks) {
  std::vector<chat::Message> messages;
  const auto room_of = [](std::int64_t id) {
    if (id > 1000 && id <= 2500) return "random";  // blocks of its own
    return id % 3 == 0 ? "random" : id % 3 == 1 ? "general" : "staff";
  };
  for (std::int64_t id = 1; id <= 4000; ++id)
    messages.push_back(text_message(id, short_text(id), room_of(id)));
  auto store = open();
  for (std::size_t at = 0; at < messages.size(); at += 1000) {
    store.store(lobby, std::span(messages).subspan(at, 1000), messages[at + 999].id);
  }
  const auto before = blocks_in(store);
  store.forget_room(lobby, "random");
  std::vector<chat::Message> others;
  for (const auto& message : messages) {
    if (message.room.roomid != "random") others.push_back(message);
  }
  auto loaded = store.load();
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_TRUE(wire_records(loaded[0].messages) == others);
  EXPECT_EQ(loaded[0].position, 4000);
  EXPECT_LT(blocks_in(store), before);
  // What comes next is added after what is left.
  const auto next = text_message(4001, "next", "staff");
  store.store(lobby, std::span(&next, 1), 4001);
  others.push_back(next);
  loaded = store.load();
  EXPECT_TRUE(wire_records(loaded.at(0).messages) == others);
  // Forgetting every room leaves no block behind.
  store.forget_room(lobby, "general");
  store.forget_room(lobby, "staff");
  EXPECT_EQ(blocks_in(store), 0);
  EXPECT_TRUE(store.load().at(0).messages.empty());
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
