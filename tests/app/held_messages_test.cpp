// How a server holds its messages: each comes back as it arrived, the users and rooms they name
// are kept once, and a copy of the list or a list joined to another reads the same and goes on
// taking messages of its own.

#include "src/types/held_messages.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/mixed_history.hpp"
#include "app/records.hpp"

namespace vesper::types {
namespace {

using testing_support::mixed_history;
using testing_support::text_message;
using testing_support::wire_records;

HeldMessages held_of(const std::vector<chat::Message>& messages) {
  HeldMessages held;
  for (const auto& message : messages)
    held.push_back(message);
  return held;
}

TEST(HeldMessages, GivesBackEachMessageAsItArrivedNamingEachUserAndRoomOnce) {
  const auto history = mixed_history();
  const auto held = held_of(history);
  EXPECT_EQ(wire_records(held), history);
  ASSERT_EQ(held.size(), history.size());
  for (std::size_t i = 0; i < history.size(); ++i) {
    EXPECT_TRUE(held[i] == history[i]) << i;
    EXPECT_EQ(held.id(i), history[i].id);
    EXPECT_EQ(held.kind(i), history[i].data.index());
    EXPECT_EQ(&held.user(i), &held[i].user);
    EXPECT_EQ(&held.room(i), &held[i].room);
  }
  // Ann, Ann renamed, root; general, general locked, staff.
  EXPECT_EQ(held.distinct_users(), 3u);
  EXPECT_EQ(held.distinct_rooms(), 3u);
  EXPECT_EQ(&held[0].user, &held[3].user);
  EXPECT_NE(&held[0].user, &held[2].user);
  EXPECT_EQ(held.room_place(0), held.room_place(2));
  EXPECT_NE(held.room_place(0), held.room_place(4));
}

// Texts of every length, some longer than a block of texts, all stay where they were as more
// arrive, and so do the views of the messages taken before.
TEST(HeldMessages, ViewsStayValidAsMessagesJoin) {
  std::vector<chat::Message> arrived;
  HeldMessages held;
  std::vector<std::string_view> seen;
  for (std::int64_t id = 1; id <= 3000; ++id) {
    const std::size_t length = id % 1000 == 0 ? 300'000 + id : static_cast<std::size_t>(id % 97);
    arrived.push_back(text_message(id, std::string(length, static_cast<char>('a' + id % 26))));
    held.push_back(arrived.back());
    seen.push_back(std::get<content::Text>(held.back().data).text);
  }
  for (std::size_t i = 0; i < arrived.size(); ++i) {
    ASSERT_EQ(seen[i], std::get<chat::content::Text>(arrived[i].data).text) << i;
    ASSERT_EQ(seen[i].data(), std::get<content::Text>(held[i].data).text.data()) << i;
  }
}

TEST(HeldMessages, ACopySharesWhatItNamesAndEachGoesOnAlone) {
  const auto history = mixed_history();
  auto original = held_of(history);
  auto copy = original;
  EXPECT_EQ(&copy[1].user, &original[1].user);
  EXPECT_EQ(std::get<content::Text>(copy[0].data).text.data(),
            std::get<content::Text>(original[0].data).text.data());

  original.push_back(text_message(100, "only in the original"));
  copy.push_back(text_message(200, "only in the copy"));
  auto expected_original = history;
  expected_original.push_back(text_message(100, "only in the original"));
  auto expected_copy = history;
  expected_copy.push_back(text_message(200, "only in the copy"));
  EXPECT_EQ(wire_records(original), expected_original);
  EXPECT_EQ(wire_records(copy), expected_copy);

  // A list moved from, or cleared, is empty and takes messages again.
  auto moved = std::move(copy);
  EXPECT_EQ(wire_records(moved), expected_copy);
  copy.push_back(text_message(1, "again"));
  EXPECT_EQ(wire_records(copy), std::vector{text_message(1, "again")});
  moved.clear();
  EXPECT_TRUE(moved.empty());
  EXPECT_EQ(moved.distinct_users(), 0u);
}

// Lists read apart, as the parts of a long history are, join into one that names each user and
// room once and reads as if it had been one list from the start.
TEST(HeldMessages, ListsJoinedInOrderReadAsOne) {
  const auto history = mixed_history();
  for (std::size_t cut = 0; cut <= history.size(); ++cut) {
    const std::vector<chat::Message> first(history.begin(), history.begin() + cut);
    const std::vector<chat::Message> second(history.begin() + cut, history.end());
    auto joined = held_of(first);
    joined.append(held_of(second));
    ASSERT_EQ(wire_records(joined), history) << cut;
    EXPECT_EQ(joined.distinct_users(), 3u);
    EXPECT_EQ(joined.distinct_rooms(), 3u);
    joined.push_back(text_message(1000, "after"));
    EXPECT_EQ(joined.back() == text_message(1000, "after"), true);
  }
  // Into an empty list with room reserved: the room stays.
  HeldMessages reserved;
  reserved.reserve(100);
  reserved.append(held_of(history));
  EXPECT_EQ(wire_records(reserved), history);
  EXPECT_GE(reserved.capacity(), 100u);
}

}  // namespace
}  // namespace vesper::types
