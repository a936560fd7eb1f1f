/*
 * Checks the JSON form of the chat requests, answers, events and message contents. The round trips
 * cover each alternative of the four variants with the shared helper; the remaining tests compare
 * against literal JSON, where an encoder and decoder that agree on a wrong format would still be
 * caught.
 */
#include <gtest/gtest.h>

#include "protocol/roundtrip.hpp"
#include "server/src/types/protocol.hpp"

namespace vesper::chat {
namespace {

TEST(ChatProtocol, EveryRequestAndResponseVariantRoundTrips) {
  testing_support::expect_every_alternative_roundtrips<VesperChatRequest>();
  testing_support::expect_every_alternative_roundtrips<VesperChatResponse>();
  testing_support::expect_every_alternative_roundtrips<Event>();
  testing_support::expect_every_alternative_roundtrips<MessageData>();
}

// A request without members still carries an empty object, unlike an event without data, which may
// be a bare name. The head of GetAllDirectReplies is signed, so -4 has to survive, while the index
// of PollEventsSince reaches the unsigned 32-bit maximum.
TEST(ChatProtocol, RequestsWithUnusualMembersKeepTheirWireNames) {
  const struct {
    VesperChatRequest request;
    const char* json;
  } cases[] = {
      {requests::GetInfo{}, R"({"GetInfo":{}})"},
      {requests::GetUsers{}, R"({"GetUsers":{}})"},
      {requests::IsUserAdmin{"s"}, R"({"IsUserAdmin":{"stoken":"s"}})"},
      {requests::PollEventsSince{4294967295u}, R"({"PollEventsSince":{"index":4294967295}})"},
      {requests::GetUser{"@a:h"}, R"({"GetUser":{"userid":"@a:h"}})"},
      {requests::DemoteUser{"s", "o", "u"},
       R"({"DemoteUser":{"stoken":"s","owner_userid":"o","userid":"u"}})"},
      {requests::KickUser{"s", "a", "u"},
       R"({"KickUser":{"stoken":"s","admin_userid":"a","userid":"u"}})"},
      {requests::GetAllDirectReplies{"s", "u", -4},
       R"({"GetAllDirectReplies":{"stoken":"s","userid":"u","head":-4}})"},
      {requests::GetMessagesSince{"s", "u", 0},
       R"({"GetMessagesSince":{"stoken":"s","userid":"u","id":0}})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json::encode(c.request), c.json);
}

TEST(ChatProtocol, AnswersOfTheSpecialShapes) {
  // StartTyping holds an error code directly, with no Ok or Err around it.
  const auto typing = json::decode<VesperChatResponse>(R"({"StartTyping":"Error"})");
  ASSERT_TRUE(typing);
  EXPECT_EQ(std::get<responses::StartTyping>(*typing).value, ErrorCode::Error);

  // Each event comes as an array of its index and the event, and both spellings of a variant may
  // stand in one list.
  const auto events = json::decode<VesperChatResponse>(
      R"({"PollEventsSince":[[7,"None"],[8,{"DeleteRoom":"general"}]]})");
  ASSERT_TRUE(events) << events.error().describe();
  const auto& list = std::get<responses::PollEventsSince>(*events).value;
  // Has to stop the test on a wrong size, because the lines below index the list unchecked.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].first, 7u);
  EXPECT_TRUE(std::holds_alternative<events::None>(list[0].second));
  EXPECT_EQ(std::get<events::DeleteRoom>(list[1].second).roomid, "general");

  // A pair with one element is refused, not filled up with a default event.
  EXPECT_FALSE(json::decode<VesperChatResponse>(R"({"PollEventsSince":[[7]]})"));
  EXPECT_FALSE(json::decode<VesperChatResponse>(R"("LeaveServer")"));
  // Success without a result is spelled as Ok with null: a bare name, other data under Ok or a
  // name other than Ok must not be taken for it.
  EXPECT_TRUE(json::decode<VesperChatResponse>(R"({"LeaveServer":{"Ok":null}})"));
  EXPECT_FALSE(json::decode<VesperChatResponse>(R"({"LeaveServer":{"Ok":1}})"));
  EXPECT_FALSE(json::decode<VesperChatResponse>(R"({"LeaveServer":{"Maybe":null}})"));
}

// Whatever members an attachment has are dropped on reading, so {"x":1} comes back as {} and a
// decode followed by an encode does not preserve them.
TEST(ChatRecords, AttachmentsSkipTheirMembersAndAreWrittenEmpty) {
  for (const char* text : {R"({"Attachment":{}})", R"({"Attachment":{"x":1}})"}) {
    const auto data = json::decode<MessageData>(text);
    ASSERT_TRUE(data) << text;
    EXPECT_TRUE(std::holds_alternative<content::Attachment>(*data));
    EXPECT_EQ(json::encode(*data), R"({"Attachment":{}})");
  }
  EXPECT_EQ(json::encode(MessageData{content::Redaction{5}}),
            R"({"Redaction":{"referencing_id":5}})");
  EXPECT_EQ(json::encode(MessageData{content::Reaction{5, "👍"}}),
            R"({"Reaction":{"referencing_id":5,"emoji":"👍"}})");
}

// A missing or null replies gives no list, while [] gives a list that is present but empty; code
// using a ReplyChain can rely on the difference.
TEST(ChatRecords, ReplyChainsDistinguishNoRepliesFromAnEmptyList) {
  const std::string message =
      R"({"id":1,"timestamp":"2024-05-01T20:04:09+02:00","user":{"id":1,"userid":"a","name":"A","owner":true,"admin":true},"room":{"id":1,"roomid":"g","admin_only_send":false,"admin_only_view":false},"data":{"Text":"hi"}})";
  const auto absent = json::decode<ReplyChain>(R"({"message":)" + message + "}");
  const auto null = json::decode<ReplyChain>(R"({"message":)" + message + R"(,"replies":null})");
  const auto empty = json::decode<ReplyChain>(R"({"message":)" + message + R"(,"replies":[]})");
  ASSERT_TRUE(absent && null && empty);
  EXPECT_FALSE(absent->replies);
  EXPECT_FALSE(null->replies);
  ASSERT_TRUE(empty->replies);
  EXPECT_TRUE(empty->replies->empty());
  // The offset is applied and not kept: 20:04:09+02:00 is the instant 18:04:09Z, and encoding
  // writes it in UTC too.
  EXPECT_EQ(format_rfc3339(absent->message.timestamp), "2024-05-01T18:04:09Z");
  EXPECT_NE(json::encode(absent->message).find(R"("timestamp":"2024-05-01T18:04:09Z")"),
            std::string::npos);
  // Only the timestamp is at fault here; the room in array form is a valid spelling of the record.
  EXPECT_FALSE(json::decode<Message>(
      R"({"id":1,"timestamp":"yesterday","user":{"id":1,"userid":"a","name":"A","owner":true,"admin":true},"room":[1,"g",false,false],"data":{"Text":"hi"}})"));

  // Every level of replies adds two levels of nesting, so a deep enough chain is unreadable.
  std::string deep = R"({"message":)" + message + "}";
  // Each pass adds an object and its replies array, so 70 passes make 140 levels, already past the
  // reader's limit of 127 before the innermost message is counted.
  for (int level = 0; level < 70; ++level) {
    deep = R"({"message":)" + message + R"(,"replies":[)" + deep + "]}";
  }
  EXPECT_FALSE(json::decode<ReplyChain>(deep));
}

}  // namespace
}  // namespace vesper::chat
