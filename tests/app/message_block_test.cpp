// The message cache's block form on its own: what a block keeps comes back exactly, the writer
// keeps to its limits, and bytes that are not a whole block are refused rather than half read.

#include "src/app/message_block.hpp"

#include <gtest/gtest.h>

#include "app/records.hpp"

namespace vesper::app {
namespace {

using namespace testing_support;
namespace content = chat::content;

std::string block_of(const std::vector<chat::Message>& messages) {
  message_block::Writer writer;
  for (const auto& message : messages)
    writer.add(message);
  return writer.finish();
}

// Reads the block as the cache does, refusing one that holds another number of messages than its
// row says.
std::optional<message_block::Summary> read_back(std::string_view bytes, std::size_t count,
                                                std::vector<chat::Message>& out) {
  types::HeldMessages held;
  const auto summary = message_block::read(bytes, held);
  out = wire_records(held);
  if (summary && summary->count != count) return std::nullopt;
  return summary;
}

// Users and rooms are kept once per block: messages that differ in any of their members (a new
// name, a flag) must still come back each with its own.
std::vector<chat::Message> mixed() {
  const chat::User ann{.id = 12, .userid = "@ann:localhost", .name = "Ann"};
  auto renamed = ann;
  renamed.name = "Ann B.";
  const chat::User root{.id = -1,
                        .userid = "@root:a-rather-long-host.example",
                        .name = "Root",
                        .owner = true,
                        .admin = true};
  const chat::Room general = room(1, "general");
  auto locked = general;
  locked.admin_only_send = true;
  const chat::Room staff{
      .id = 9, .roomid = "staff", .admin_only_send = true, .admin_only_view = true};
  const std::vector<std::pair<chat::User, chat::Room>> who{
      {ann, general}, {root, staff}, {renamed, general}, {ann, locked}, {root, general}};
  const std::vector<chat::MessageData> data{
      content::Text{"plain"},
      content::Attachment{},
      content::Reply{INT64_MIN, "a reply"},
      content::Edit{1, std::string(300, 'e')},
      content::Reaction{1, "\xF0\x9F\x91\x8D"},
      content::Redaction{INT64_MAX},
      content::Text{""},
      content::Text{std::string("nul\0inside", 10)},
  };
  std::vector<chat::Message> messages;
  std::int64_t id = INT64_MIN;
  for (std::size_t i = 0; i < 40; ++i) {
    const auto& [user, in_room] = who[i % who.size()];
    messages.push_back(chat::Message{.id = id,
                                     .timestamp = {-62135596800 + static_cast<std::int64_t>(i),
                                                   static_cast<std::uint32_t>(i * 999999)},
                                     .user = user,
                                     .room = in_room,
                                     .data = data[i % data.size()]});
    if (i + 2 == 40) {
      id = INT64_MAX;
    } else if (i + 1 < 40) {
      id += 1 + static_cast<std::int64_t>(i) * 1000003;
    }
  }
  return messages;
}

TEST(MessageBlock, WhatIsWrittenReadsBackExactly) {
  const auto messages = mixed();
  const auto bytes = block_of(messages);
  std::vector<chat::Message> out;
  const auto summary = read_back(bytes, messages.size(), out);
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (message_block::Summary{messages.size(), INT64_MIN, INT64_MAX}));
  EXPECT_EQ(out, messages);
  // Read after messages already held, as the parts of a long history are: those stay, and the
  // users and rooms they share with the block are kept once.
  types::HeldMessages held;
  const auto before = mixed();
  for (const auto& message : before)
    held.push_back(message);
  ASSERT_TRUE(message_block::read(bytes, held));
  auto both = before;
  both.insert(both.end(), messages.begin(), messages.end());
  EXPECT_EQ(wire_records(held), both);
  EXPECT_EQ(held.distinct_users(), 3u);
  EXPECT_EQ(held.distinct_rooms(), 3u);
}

TEST(MessageBlock, NamesTheRoomsItsMessagesAreIn) {
  const auto bytes = block_of(mixed());
  EXPECT_EQ(message_block::names_room(bytes, "staff"), true);
  EXPECT_EQ(message_block::names_room(bytes, "general"), true);
  EXPECT_EQ(message_block::names_room(bytes, "random"), false);
  EXPECT_EQ(message_block::names_room(bytes.substr(0, 12), "staff"), std::nullopt);
}

TEST(MessageBlock, TheWriterKeepsToItsLimits) {
  message_block::Writer by_count;
  std::int64_t id = 0;
  while (!by_count.full())
    by_count.add(text_message(++id, "short"));
  EXPECT_EQ(by_count.count(), message_block::max_messages);

  message_block::Writer by_bytes;
  const std::string text(1000, 'x');
  id = 0;
  while (!by_bytes.full())
    by_bytes.add(text_message(++id, text));
  EXPECT_GE(by_bytes.size(), message_block::max_bytes);
  EXPECT_LT(by_bytes.size(), message_block::max_bytes + 1100);

  // A message longer than a block's limit makes a block alone.
  message_block::Writer alone;
  EXPECT_FALSE(alone.full());
  alone.add(text_message(1, std::string(3 * message_block::max_bytes, 'y')));
  EXPECT_TRUE(alone.full());
  const auto bytes = alone.finish();
  std::vector<chat::Message> out;
  ASSERT_TRUE(read_back(bytes, 1, out));
  EXPECT_EQ(out[0], text_message(1, std::string(3 * message_block::max_bytes, 'y')));
  EXPECT_EQ(alone.count(), 0u) << "finish starts the writer afresh";
}

// A block cut anywhere, or told to hold another number of messages than it does, is refused.
TEST(MessageBlock, ABlockCutShortOrOfAnotherLengthIsRefused) {
  const auto messages = mixed();
  const auto bytes = block_of(messages);
  std::vector<chat::Message> out;
  for (std::size_t size = 0; size < bytes.size(); ++size) {
    ASSERT_FALSE(read_back(std::string_view(bytes).substr(0, size), messages.size(), out)) << size;
  }
  EXPECT_FALSE(read_back(bytes + '\0', messages.size(), out)) << "a byte after the last message";
  EXPECT_FALSE(read_back(bytes, messages.size() - 1, out));
  EXPECT_FALSE(read_back(bytes, messages.size() + 1, out));
}

TEST(MessageBlock, DamagedFieldsAreRefused) {
  const std::vector<chat::Message> messages{text_message(1, "one"), text_message(2, "two")};
  const auto bytes = block_of(messages);
  // The head: format, count, users, rooms; then the one user (id, flags, userid ...), the one
  // room, and the messages.
  constexpr std::size_t user = 9;
  const std::size_t room = user + 9 + 4 + 14 + 4 + 3;
  const std::size_t first = room + 9 + 4 + 7;
  struct Case {
    const char* what;
    std::size_t at;
    char value;
  };
  for (const auto& [what, at, value] : std::vector<Case>{
           {"another format", 0, 2},
           {"no messages", 1, 0},
           {"more users than messages", 5, 3},
           {"more rooms than messages", 7, 3},
           {"an unknown user flag", user + 8, 4},
           {"a userid running past the end", user + 9 + 3, 0x7f},
           {"an unknown room flag", room + 8, 4},
           {"a user index out of range", first + 20, 1},
           {"a room index out of range", first + 22, 1},
           {"an unknown kind", first + 24, 6},
           {"a text length running past the end", first + 25 + 2, 1},
           {"ids not increasing", first + 25 + 4 + 3 + 7, static_cast<char>(0x80)},
       }) {
    auto damaged = bytes;
    ASSERT_LT(at, damaged.size()) << what;
    damaged[at] = value;
    std::vector<chat::Message> out;
    EXPECT_FALSE(read_back(damaged, messages.size(), out)) << what;
  }
  // And any single byte changed at all either reads as some block or is refused, never read past.
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    for (const char value : {'\0', '\x01', '\x7f', '\xff'}) {
      auto damaged = bytes;
      damaged[at] = value;
      std::vector<chat::Message> out;
      read_back(damaged, messages.size(), out);
    }
  }
}

}  // namespace
}  // namespace vesper::app
