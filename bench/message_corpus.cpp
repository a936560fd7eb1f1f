#include "message_corpus.hpp"

#include <array>
#include <random>
#include <string_view>

#include "json/document.hpp"
#include "rpc/envelope.hpp"
#include "server/src/types/protocol.hpp"

namespace vesper::bench {
namespace {

constexpr std::array<std::string_view, 12> words = {"hello", "the",      "release", "build",
                                                    "is",    "green",    "again",   "lunch?",
                                                    "ok",    "tomorrow", "merged",  "thanks"};

// Non-ASCII and escaped pieces, mixed in rarely as real chat text does.
constexpr std::array<std::string_view, 8> specials = {"caf\xc3\xa9",  // café
                                                      "gr\xc3\xbc\xc3\x9f"
                                                      "e",                         // grüße
                                                      "\xe6\x97\xa5\xe6\x9c\xac",  // 日本
                                                      "\xf0\x9f\x9a\x80",          // rocket emoji
                                                      "line\nbreak",
                                                      "a \"quoted\" word",
                                                      "back\\slash\ttab",
                                                      "bell\x01"
                                                      "char"};

constexpr std::array<std::string_view, 6> emojis = {
    "\xf0\x9f\x91\x8d", "\xf0\x9f\x8e\x89", "\xe2\x9d\xa4\xef\xb8\x8f", "\xf0\x9f\x98\x82", "+1",
    "\xf0\x9f\x91\x80"};

std::string make_text(std::mt19937_64& random) {
  // Mostly short lines, some paragraphs: lengths from a few bytes to about 600.
  const std::size_t word_count = random() % 8 == 0 ? 20 + random() % 80 : 1 + random() % 12;
  std::string text;
  for (std::size_t i = 0; i < word_count; ++i) {
    if (i != 0) text += ' ';
    if (random() % 40 == 0) {
      text += specials[random() % specials.size()];
    } else {
      text += words[random() % words.size()];
    }
  }
  return text;
}

std::vector<chat::User> make_users() {
  constexpr std::array<std::string_view, 8> names = {"Alice",      "Bob",
                                                     "Carol",      "Dave",
                                                     "Eve",        "Fran\xc3\xa7ois",
                                                     "Zo\xc3\xab", "\xe5\xa4\xaa\xe9\x83\x8e"};
  std::vector<chat::User> users;
  for (std::size_t i = 0; i < 40; ++i) {
    const auto name = names[i % names.size()];
    users.push_back(chat::User{static_cast<std::int64_t>(i + 1),
                               "@" + std::string(name) + std::to_string(i) + ":chat.example.org",
                               std::string(name), i == 0, i < 3});
  }
  return users;
}

std::vector<chat::Room> make_rooms() {
  constexpr std::array<std::string_view, 5> ids = {"general", "random", "release-planning",
                                                   "support", "off-topic"};
  std::vector<chat::Room> rooms;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    rooms.push_back(
        chat::Room{static_cast<std::int64_t>(i + 1), std::string(ids[i]), i == 3, false});
  }
  return rooms;
}

Timestamp make_timestamp(std::int64_t seconds, std::mt19937_64& random) {
  // A third whole seconds; the rest with millisecond, microsecond or nanosecond fractions.
  switch (random() % 6) {
    case 0:
    case 1:
      return {seconds, 0};
    case 2:
    case 3:
      return {seconds, static_cast<std::uint32_t>(random() % 1000) * 1'000'000};
    case 4:
      return {seconds, static_cast<std::uint32_t>(random() % 1'000'000) * 1'000 + 1'000};
    default:
      return {seconds, static_cast<std::uint32_t>(random() % 999'999'999) + 1};
  }
}

chat::MessageData make_data(std::int64_t id, std::mt19937_64& random) {
  const auto earlier = [&] { return id > 1 ? static_cast<std::int64_t>(random() % id) + 1 : 1; };
  switch (random() % 20) {
    case 0:
      return chat::content::Reply{earlier(), make_text(random)};
    case 1:
      return chat::content::Edit{earlier(), make_text(random)};
    case 2:
      return chat::content::Reaction{earlier(), std::string(emojis[random() % emojis.size()])};
    case 3:
      return chat::content::Redaction{earlier()};
    case 4:
      return chat::content::Attachment{};
    default:
      return chat::content::Text{make_text(random)};
  }
}

}  // namespace

std::vector<chat::Message> make_messages(std::size_t count) {
  std::mt19937_64 random(20240501);
  const auto users = make_users();
  const auto rooms = make_rooms();
  std::vector<chat::Message> messages;
  messages.reserve(count);
  std::int64_t seconds = 1'714'586'649;  // 2024-05-01T18:04:09Z
  for (std::size_t i = 0; i < count; ++i) {
    const auto id = static_cast<std::int64_t>(i + 1);
    seconds += static_cast<std::int64_t>(random() % 120);
    messages.push_back(chat::Message{id, make_timestamp(seconds, random),
                                     users[random() % users.size()], rooms[random() % rooms.size()],
                                     make_data(id, random)});
  }
  return messages;
}

std::string encode_messages_answer(std::uint64_t request_id,
                                   const std::vector<chat::Message>& messages) {
  rpc::CallResponse<chat::VesperChatResponse> response{
      request_id, chat::VesperChatResponse{chat::responses::GetMessagesSince{messages}}};
  return json::encode(response);
}

}  // namespace vesper::bench
