/*
 * Checks the JSON form of the authentication requests and answers, and the text form of a user's
 * server list. Round trips alone would miss a name changed in both directions at once, so the
 * fixed texts below pin the wire format itself.
 */
#include <gtest/gtest.h>

#include "auth/src/types/protocol.hpp"
#include "protocol/roundtrip.hpp"

namespace vesper::auth {
namespace {

TEST(AuthProtocol, EveryRequestAndResponseVariantRoundTrips) {
  testing_support::expect_every_alternative_roundtrips<VesperAuthRequest>();
  testing_support::expect_every_alternative_roundtrips<VesperAuthResponse>();
}

// An unset email is written as null rather than left out, and login_code is tried at both ends of
// the unsigned 32-bit range.
TEST(AuthProtocol, RequestsWriteEveryMemberInOrder) {
  const struct {
    VesperAuthRequest request;
    const char* json;
  } cases[] = {
      {requests::CreateLoginFlow{"alice", std::nullopt},
       R"({"CreateLoginFlow":{"username":"alice","email":null}})"},
      {requests::FinishLoginFlow{"a", 0}, R"({"FinishLoginFlow":{"username":"a","login_code":0}})"},
      {requests::FinishLoginFlow{"a", 4294967295u},
       R"({"FinishLoginFlow":{"username":"a","login_code":4294967295}})"},
      {requests::AddServer{"a", "t", "localhost", 5051},
       R"({"AddServer":{"username":"a","token":"t","domain":"localhost","port":5051}})"},
      {requests::GetAllData{"a", "t"}, R"({"GetAllData":{"username":"a","token":"t"}})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json::encode(c.request), c.json);
}

TEST(AuthProtocol, AnswersMustCarryTheirValue) {
  EXPECT_FALSE(json::decode<VesperAuthResponse>(R"("SignOut")"));
  EXPECT_FALSE(json::decode<VesperAuthResponse>(R"({"SignOut":null})"));
  const auto token = json::decode<VesperAuthResponse>(R"({"FinishLoginFlow":{"Ok":"secret"}})");
  ASSERT_TRUE(token);
  // The first value is the answer's member, which holds either a result or an error; value() then
  // takes the result.
  EXPECT_EQ(std::get<responses::FinishLoginFlow>(*token).value.value(), "secret");
  // One member of the wrong type deep inside Ok, the number 7 for servers, refuses the whole
  // answer.
  EXPECT_FALSE(json::decode<VesperAuthResponse>(
      R"({"GetAllData":{"Ok":{"id":1,"username":"u","email":"e","avatar":"","servers":7}}})"));
}

// The pieces are always one more than the bars: "a:1||b:2|" has three bars and gives four pieces,
// and "" gives one empty piece. That is what lets join_servers restore the exact text.
TEST(AuthUserServers, SplitsAtEveryBarKeepingEmptyPieces) {
  const struct {
    const char* servers;
    std::vector<std::string> addresses;
  } cases[] = {
      {"a:5051|b:5052", {"a:5051", "b:5052"}},
      {"", {""}},
      {"a:1", {"a:1"}},
      {"a:1||b:2|", {"a:1", "", "b:2", ""}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(split_servers(c.servers), c.addresses) << c.servers;
    EXPECT_EQ(join_servers(c.addresses), c.servers);
  }
}

}  // namespace
}  // namespace vesper::auth
