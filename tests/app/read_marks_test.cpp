// The unread marks kept across restarts: each room's read mark in its stored form, how history
// counts against a mark, and the marks of each account in the store, written with every save and
// removed when the account is forgotten.

#include <gtest/gtest.h>

#include <optional>

#include "app/app_fixture.hpp"
#include "app/records.hpp"
#include "src/app/read_marks.hpp"
#include "src/app/room_arrivals.hpp"
#include "src/app/stored_form.hpp"

namespace vesper::app {
namespace {

using namespace testing_support;
namespace events = chat::events;

// Made out of line and member by member: GCC 12 at -O3 fails the Release build with a false
// -Wmaybe-uninitialized on a domain's string where marks are braced into a list.
[[gnu::noinline]] ReadMark mark(std::string domain, std::uint16_t port, std::string roomid,
                                std::int64_t read_up_to) {
  ReadMark made;
  made.server.domain = std::move(domain);
  made.server.port = port;
  made.roomid = std::move(roomid);
  made.read_up_to = read_up_to;
  return made;
}

TEST(ReadMarksForm, EveryRoomsMarkReadsBackAsWritten) {
  std::vector<ReadMark> marks;
  marks.push_back(mark("localhost", 5051, "general", 42));
  marks.push_back(mark("odd\\host\tname", 1, "line\nbreak\rroom", -7));
  marks.push_back(mark("localhost", 65535, "", 0));
  const std::string written = write_read_marks(marks);
  EXPECT_EQ(written,
            "version=1\n"
            "42\t5051\tlocalhost\tgeneral\n"
            "-7\t1\todd\\\\host\\tname\tline\\nbreak\\rroom\n"
            "0\t65535\tlocalhost\t\n");
  EXPECT_EQ(read_read_marks(written), marks);
  EXPECT_EQ(read_read_marks("version=1\n"), std::vector<ReadMark>{});
  EXPECT_EQ(read_read_marks("version=1"), std::vector<ReadMark>{});
}

TEST(ReadMarksForm, ATextThatDoesNotFitIsRefusedWhole) {
  for (const char* text : {
           "",
           "version=2\n",
           "version=1\n5\t5051\tlocalhost\n",                 // a field short
           "version=1\n5\t5051\tlocalhost\tgeneral\tmore\n",  // a field more
           "version=1\nfive\t5051\tlocalhost\tgeneral\n",
           "version=1\n5\t65536\tlocalhost\tgeneral\n",
           "version=1\n5\t\tlocalhost\tgeneral\n",
           "version=1\n5\t5051\tlocal\\xhost\tgeneral\n",  // an escape that is none
           "version=1\n5\t5051\tlocalhost\tgeneral\\\n",
           "version=1\n5\t5051\tlocalhost\tgeneral",  // the last line cut short
           "version=1\n1\t5051\tlocalhost\tgeneral\nbroken\n",
       }) {
    SCOPED_TRACE(text);
    EXPECT_EQ(read_read_marks(text), std::nullopt);
  }
}

TEST(ReadMarksKey, IsEachAccountsOwnAndNeverTheLogins) {
  const auto ann = read_marks_key("localhost:5052", "@ann:localhost");
  EXPECT_NE(ann, read_marks_key("localhost:5052", "@bob:localhost"));
  EXPECT_NE(ann, read_marks_key("otherhost:5052", "@ann:localhost"));
  EXPECT_TRUE(is_read_marks_key(ann));
  for (const char* other : {"app", "preferences", "theme", "window"})
    EXPECT_FALSE(is_read_marks_key(other)) << other;
}

// History counts against a room's mark: beyond it, by someone else, it came while the client was
// away. A room without a mark takes its history as read and news as unread.
TEST(RoomReadMarks, HistoryBeyondTheMarkIsUnreadAndShowingTheRoomMovesTheMark) {
  const types::ServerAddress lobby{"localhost", 5051};
  const auto mark_of = [&](const RoomArrivals& arrivals, std::string_view roomid) {
    std::optional<std::int64_t> found;
    for (const auto& mark : arrivals.read_marks()) {
      if (mark.server == lobby && mark.roomid == roomid) found = mark.read_up_to;
    }
    return found;
  };
  RoomArrivals arrivals;
  arrivals.restore({{lobby, "general", 5}});
  arrivals.arrived(lobby, "general", 4, true, false);
  arrivals.arrived(lobby, "general", 5, true, false);
  EXPECT_EQ(arrivals.unread(lobby, "general"), 0u);
  arrivals.arrived(lobby, "general", 6, true, false);
  arrivals.arrived(lobby, "general", 7, false, false);  // the user's own, from another computer
  EXPECT_EQ(arrivals.unread(lobby, "general"), 1u);
  EXPECT_EQ(mark_of(arrivals, "general"), 5);   // held while something is unread
  EXPECT_EQ(arrivals.arrivals("general"), 0u);  // history is no news to jump to
  arrivals.shown("general");
  EXPECT_EQ(arrivals.unread(lobby, "general"), 0u);
  EXPECT_EQ(mark_of(arrivals, "general"), 7);

  // Seen for the first time by its history: read up to its end.
  arrivals.arrived(lobby, "dev", 1, true, false);
  arrivals.arrived(lobby, "dev", 3, true, false);
  EXPECT_EQ(arrivals.unread(lobby, "dev"), 0u);
  EXPECT_EQ(mark_of(arrivals, "dev"), 3);
  arrivals.arrived(lobby, "dev", 4, true, true);
  EXPECT_EQ(arrivals.unread(lobby, "dev"), 1u);
  EXPECT_EQ(mark_of(arrivals, "dev"), 3);

  // Seen for the first time by its news: what came before it is read.
  arrivals.arrived(lobby, "quiet", 10, true, true);
  EXPECT_EQ(arrivals.unread(lobby, "quiet"), 1u);
  EXPECT_EQ(mark_of(arrivals, "quiet"), 9);
  EXPECT_EQ(mark_of(arrivals, "never seen"), std::nullopt);
}

constexpr const char* own_userid = "@ann:127.0.0.1";
constexpr const char* other_userid = "@bob:127.0.0.1";

// A store with Ann's login, and the application opened from it and signed in, as after a restart.
class KeptReadMarks : public AppTest {
 protected:
  KeyValueStore store;
  std::optional<VesperApp> opened;
  const std::string login_text = write_stored_form({own_userid, "ann-token", nowhere});
  const std::string ann_key = read_marks_key(nowhere, own_userid);

  void SetUp() override { store.set("app", login_text); }

  VesperApp& open() {
    opened.reset();
    opened.emplace(driver.runtime(), &store);
    opened->current_user = user();
    opened->active_servers.emplace();
    opened->active_servers->push_back(server("lobby"));
    opened->active_servers->front().rooms = {room(1, "general"), room(2, "quiet")};
    opened->selected_server_id = "lobby";
    opened->selected_room_id = "quiet";
    return *opened;
  }
  // Messages by `userid` with these ids, in "general", as the poller delivers them.
  void deliver(std::vector<std::int64_t> ids, bool live, const char* userid = other_userid) {
    EventBatch batch{"lobby", {}, "127.0.0.1", nowhere_port, live};
    for (const auto id : ids) {
      auto message = text_message(id, "hello", "general");
      message.user.userid = userid;
      batch.events.emplace_back(id, events::NewMessage{std::move(message)});
    }
    opened->event_channel.sender.send(std::move(batch));
    opened->step();
  }
  std::uint32_t unread() const {
    return opened->arrivals.unread({"127.0.0.1", nowhere_port}, "general");
  }
  std::string marks_text(std::int64_t read_up_to) const {
    return "version=1\n" + std::to_string(read_up_to) + "\t" + std::to_string(nowhere_port) +
           "\t127.0.0.1\tgeneral\n";
  }
};

TEST_F(KeptReadMarks, WhatCameWhileAwayIsUnreadAfterARestart) {
  open();
  deliver({1, 2}, false);
  deliver({3}, true);
  ASSERT_EQ(unread(), 1u);
  opened->save(store);
  EXPECT_EQ(store.get(ann_key), marks_text(2));  // the news is not read yet
  EXPECT_EQ(store.get("app"), login_text);       // the login's own entry as it always was

  // The next run gets the whole history again, and what lies beyond the mark is unread.
  open();
  deliver({1, 2, 3, 4}, false);
  deliver({5}, false, own_userid);
  EXPECT_EQ(unread(), 2u);
  opened->selected_room_id = "general";
  opened->step();
  EXPECT_EQ(unread(), 0u);
  opened->save(store);
  EXPECT_EQ(store.get(ann_key), marks_text(5));
}

TEST_F(KeptReadMarks, ForgettingTheAccountRemovesItsMarksAndNoOtherAccounts) {
  // Logout and Delete Account both forget the account this way.
  const std::string bob_key = read_marks_key(nowhere, other_userid);
  store.set(bob_key, marks_text(9));
  open();
  deliver({1}, false);
  opened->save(store);
  ASSERT_TRUE(store.get(ann_key));
  opened->forget_account();
  opened->save(store);
  EXPECT_FALSE(store.get(ann_key));
  EXPECT_EQ(store.get(bob_key), marks_text(9));
  EXPECT_EQ(store.get("app"), write_stored_form({}));

  // Signing in again starts with no marks: the history is read as first seen.
  store.set("app", login_text);
  open();
  deliver({1, 2}, false);
  EXPECT_EQ(unread(), 0u);
}

TEST_F(KeptReadMarks, AStoreWithoutMarksOrWithUnreadableOnesStartsEveryRoomRead) {
  LogCapture shell_log("vesper_client::shell");
  for (const bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable ? "unreadable marks" : "no marks");
    if (unreadable) store.set(ann_key, "version=1\nnot a mark\n");
    open();
    deliver({1, 2}, false);
    EXPECT_EQ(unread(), 0u);
    EXPECT_EQ(shell_log.count_starting(spdlog::level::warn, "The stored unread marks of"),
              unreadable ? 1u : 0u);
    opened->save(store);
    EXPECT_EQ(store.get(ann_key), marks_text(2));
    store.erase(ann_key);
  }
}

}  // namespace
}  // namespace vesper::app
