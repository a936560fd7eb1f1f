/*
 * Pins the bytes and values of the call protocol: requests and cancels as length-prefixed JSON
 * frames, answers as JSON envelopes around a typed result. Requests go from a fixed encoding
 * moment through the payload writer to text that is compared with literals or with the general
 * JSON encoder. Answers are decoded from literals, and some are encoded again. Where two readers
 * do the same job, both get one payload and must agree, errors included.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "auth/src/types/protocol.hpp"
#include "json/document.hpp"
#include "rpc/envelope.hpp"
#include "rpc/frame.hpp"
#include "rpc/response_reader.hpp"
#include "server/src/types/protocol.hpp"

namespace vesper::rpc {
namespace {

using namespace std::chrono_literals;

// The moment a message is encoded is passed in, so the relative deadline is fixed.
const WallClock::time_point encoded_at = WallClock::time_point{} + 1'700'000'000s;

// A negative left gives a deadline that had already passed at encoded_at; the trace id stays all
// zeros.
CallContext context_with(std::chrono::nanoseconds left, std::uint64_t span_id) {
  CallContext context{encoded_at + left, {}};
  context.trace_context.span_id = span_id;
  return context;
}

// The FrameWriter is made before the payload is appended and finished after it, as the length in
// front depends on the whole payload. EXPECT is used because gtest's ASSERT macros need a function
// returning void.
template <class Request>
std::string request_frame(const CallContext& context, std::uint64_t id, const Request& request) {
  std::string out;
  FrameWriter frame(out);
  write_request_payload(out, context, id, request, encoded_at);
  EXPECT_TRUE(frame.finish());
  return out;
}

// The length as four bytes, highest first; each cast keeps only the low eight bits of its shifted
// value. A length of 222 gives 00 00 00 DE.
std::string header(std::size_t length) {
  return std::string{static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                     static_cast<char>(length >> 8), static_cast<char>(length)};
}

constexpr const char* get_info_request =
    R"({"Request":{"context":{"deadline":{"secs":9,"nanos":999912000},"trace_context":{"trace_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"span_id":7302519145367721123,"sampling_decision":"Unsampled"}},"id":0,"message":{"GetInfo":{}}}})";

TEST(Envelope, GetInfoRequestFrameIsByteExact) {
  const std::string frame = request_frame(context_with(9'999'912'000ns, 7302519145367721123u), 0,
                                          chat::VesperChatRequest{chat::requests::GetInfo{}});
  EXPECT_EQ(frame.size(), 4u + 222u);
  // The explicit 4 is needed because the literal starts with zero bytes, at which a plain C string
  // would end. 0xDE is 222, the payload's size without the four length bytes.
  EXPECT_EQ(frame.substr(0, 4), std::string("\x00\x00\x00\xDE", 4));
  EXPECT_EQ(frame.substr(4), get_info_request);
}

TEST(Envelope, ServersReadTheRequestTheClientWrote) {
  const auto message = json::decode<CallMessage<chat::VesperChatRequest>>(get_info_request);
  ASSERT_TRUE(message) << message.error().describe();
  // std::get throws if the variant holds another kind of message, so this also checks that the
  // "Request" key chose the right one.
  const auto& request = std::get<RequestMessage<chat::VesperChatRequest>>(*message);
  EXPECT_EQ(request.context.deadline, (Duration{9, 999912000}));
  EXPECT_EQ(request.context.trace_context.span_id, 7302519145367721123u);
  EXPECT_EQ(request.id, 0u);
  EXPECT_TRUE(std::holds_alternative<chat::requests::GetInfo>(request.message));
}

TEST(Envelope, GetInfoAnswerReadsAndWritesBack) {
  const std::string payload =
      R"({"request_id":0,"message":{"Ok":{"GetInfo":{"server_id":"lobby"}}}})";
  EXPECT_EQ(payload.size(), 67u);
  EXPECT_EQ(header(payload.size()), std::string("\x00\x00\x00\x43", 4));
  const auto response = json::decode<CallResponse<chat::VesperChatResponse>>(payload);
  ASSERT_TRUE(response) << response.error().describe();
  EXPECT_EQ(response->request_id, 0u);
  const auto& info = std::get<chat::responses::GetInfo>(response->message.value());
  EXPECT_EQ(info.value.server_id, "lobby");
  EXPECT_EQ(json::encode(*response), payload);
}

TEST(Envelope, CancelFrameIsByteExact) {
  TraceContext trace;
  trace.span_id = 7302519145367721123u;
  std::string out;
  FrameWriter frame(out);
  write_cancel_payload(out, trace, 0);
  ASSERT_TRUE(frame.finish());
  const std::string expected =
      R"({"Cancel":{"trace_context":{"trace_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"span_id":7302519145367721123,"sampling_decision":"Unsampled"},"request_id":0}})";
  EXPECT_EQ(expected.size(), 152u);
  EXPECT_EQ(out, std::string("\x00\x00\x00\x98", 4) + expected);
}

// This span id is above 2^63, so it must be written as unsigned; a signed number would come out
// negative. An email that is not given is still written, as null.
TEST(Envelope, CreateLoginFlowRequestAndAnswers) {
  const std::string frame = request_frame(
      context_with(9'998'870'000ns, 11861522790716624237u), 0,
      auth::VesperAuthRequest{auth::requests::CreateLoginFlow{"alice", std::nullopt}});
  const std::string expected =
      R"({"Request":{"context":{"deadline":{"secs":9,"nanos":998870000},"trace_context":{"trace_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"span_id":11861522790716624237,"sampling_decision":"Unsampled"}},"id":0,"message":{"CreateLoginFlow":{"username":"alice","email":null}}}})";
  EXPECT_EQ(frame, header(expected.size()) + expected);

  using Answer = CallResponse<auth::VesperAuthResponse>;
  // Two results are nested: the outer Ok says the call itself went through, the inner one what the
  // operation answered. In the refused case below, only the inner one holds an error.
  const auto accepted =
      json::decode<Answer>(R"({"request_id":0,"message":{"Ok":{"CreateLoginFlow":{"Ok":null}}}})");
  ASSERT_TRUE(accepted) << accepted.error().describe();
  EXPECT_TRUE(std::get<auth::responses::CreateLoginFlow>(accepted->message.value()).value);

  const auto refused = json::decode<Answer>(
      R"({"request_id":0,"message":{"Ok":{"CreateLoginFlow":{"Err":"UserNotFound"}}}})");
  ASSERT_TRUE(refused);
  const auto& value = std::get<auth::responses::CreateLoginFlow>(refused->message.value()).value;
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), ErrorCode::UserNotFound);
}

TEST(Envelope, GetRoomsRequestAndAnswer) {
  const std::string frame =
      request_frame(context_with(9'999'950'000ns, 4153829660218355511u), 3,
                    chat::VesperChatRequest{chat::requests::GetRooms{"…", "alice"}});
  const std::string expected =
      R"({"Request":{"context":{"deadline":{"secs":9,"nanos":999950000},"trace_context":{"trace_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"span_id":4153829660218355511,"sampling_decision":"Unsampled"}},"id":3,"message":{"GetRooms":{"stoken":"…","userid":"alice"}}}})";
  EXPECT_EQ(frame, header(expected.size()) + expected);

  const std::string answer =
      R"({"request_id":3,"message":{"Ok":{"GetRooms":{"Ok":[{"id":1,"roomid":"general","admin_only_send":false,"admin_only_view":false}]}}}})";
  const auto response = json::decode<CallResponse<chat::VesperChatResponse>>(answer);
  ASSERT_TRUE(response) << response.error().describe();
  const auto& rooms = std::get<chat::responses::GetRooms>(response->message.value()).value;
  ASSERT_TRUE(rooms);
  EXPECT_EQ(*rooms, (std::vector<chat::Room>{{1, "general", false, false}}));
  EXPECT_EQ(json::encode(*response), answer);
}

// 1714586649 is 65049 seconds into its UTC day, which gives 18:04:09, and 250'000'000 ns are
// written as the three digits .250. The content type becomes the key "Text" around its value.
TEST(Envelope, MessageInsideSendMessageIsByteExact) {
  const chat::Message message{0,
                              {1714586649, 250'000'000},
                              {12, "alice", "Alice", false, false},
                              {1, "general", false, false},
                              chat::content::Text{"hello"}};
  EXPECT_EQ(
      json::encode(message),
      R"({"id":0,"timestamp":"2024-05-01T18:04:09.250Z","user":{"id":12,"userid":"alice","name":"Alice","owner":false,"admin":false},"room":{"id":1,"roomid":"general","admin_only_send":false,"admin_only_view":false},"data":{"Text":"hello"}})");
}

// The request payload is put together by hand for speed; the record writer is the reference for
// every context it may carry, not only the zero trace ids the client itself sends.
TEST(Envelope, RequestPayloadMatchesTheRecordWriter) {
  // These bytes cover one, two and three digits on both sides of each change of length (9 and 10,
  // 99 and 100) and the largest value, 255, since each byte is printed as a decimal number of its
  // own.
  TraceContext traced;
  traced.trace_id = {255, 0, 1, 9, 10, 99, 100, 199, 200, 254, 7, 0, 0, 0, 0, 128};
  traced.span_id = std::numeric_limits<std::uint64_t>::max();
  traced.sampling_decision = SamplingDecision::Sampled;
  // Only the last of the sixteen bytes is set, so a writer that took an id for zero after looking
  // at part of it would fail here.
  TraceContext last_byte_only;
  last_byte_only.trace_id[15] = 1;
  // The times left cover the edges: -3 s must come out as zero, 86'400 s has no nanos, and
  // 999'999'999 ns is the largest nanos value before a second is full. Among the ids,
  // 12345678901234567890 is already past the signed 64-bit range.
  const struct {
    const char* name;
    CallContext context;
    std::uint64_t id;
  } cases[] = {
      {"fresh", context_with(10s, 1), 0},
      {"passed", context_with(-3s, 42), 1},
      {"whole seconds", context_with(86'400s, 5), 99},
      {"far off", CallContext{WallClock::time_point::max(), {}}, 12345678901234567890u},
      {"traced and sampled", CallContext{encoded_at + 1ns, traced},
       std::numeric_limits<std::uint64_t>::max()},
      {"one trace byte", CallContext{encoded_at + 999'999'999ns, last_byte_only}, 7},
  };
  // The quote and the newline in the token can't stand as they are in a JSON string, so
  // hand-written output that skipped the escaping would differ.
  const chat::VesperChatRequest requests[] = {chat::requests::GetInfo{}, chat::requests::GetUsers{},
                                              chat::requests::GetRooms{"tok\"en\n", "alice"}};
  for (const auto& c : cases) {
    for (const auto& request : requests) {
      SCOPED_TRACE(c.name);
      std::string written;
      write_request_payload(written, c.context, c.id, request, encoded_at);
      // The declared type is the variant, not RequestMessage, because encoding through it writes
      // the outer "Request" key. Both sides use the same encoded_at; reading the clock twice could
      // give different nanos.
      const CallMessage<chat::VesperChatRequest> message = RequestMessage<chat::VesperChatRequest>{
          WireContext{time_left(c.context.deadline, encoded_at), c.context.trace_context}, c.id,
          request};
      EXPECT_EQ(written, json::encode(message));
    }
  }
}

// A deadline goes on the wire as a span, not as a point in time. Once passed it is clamped to zero
// rather than written as negative, and the request is still written in full.
TEST(Envelope, DeadlineIsTimeLeftAndZeroOncePassed) {
  EXPECT_EQ(time_left(encoded_at - 1s, encoded_at), (Duration{0, 0}));
  EXPECT_EQ(time_left(encoded_at, encoded_at), (Duration{0, 0}));
  EXPECT_EQ(time_left(encoded_at + 1500ms, encoded_at), (Duration{1, 500'000'000}));
  const std::string frame =
      request_frame(context_with(-5s, 1), 9, chat::VesperChatRequest{chat::requests::GetUsers{}});
  EXPECT_NE(frame.find(R"("deadline":{"secs":0,"nanos":0})"), std::string::npos);
  EXPECT_NE(frame.find(R"("message":{"GetUsers":{}})"), std::string::npos);
}

TEST(Envelope, FreshContextGivesTenSecondsAndZeroTraceIds) {
  // The clock is read before and after the call, so the moment current_context() took lies between
  // the two and no tolerance is needed, as long as the wall clock isn't set back meanwhile.
  const auto before = WallClock::now();
  const auto context = current_context();
  EXPECT_GE(context.deadline, before + 10s);
  EXPECT_LE(context.deadline, WallClock::now() + 10s);
  EXPECT_EQ(context.trace_context.span_id, 0u);
  EXPECT_EQ(context.trace_context.trace_id, (std::array<std::uint8_t, 16>{}));
  EXPECT_EQ(context.trace_context.sampling_decision, SamplingDecision::Unsampled);
}

// Codes 16 and 42 both read as Other, so an unfamiliar code does not fail the whole answer; a
// negative one does, as the last check shows.
TEST(Envelope, ServerFailuresMapTheirKindCodes) {
  const struct {
    const char* json;
    CallFailureKind kind;
  } cases[] = {
      {R"({"request_id":3,"message":{"Err":{"kind":16,"detail":"internal failure"}}})",
       CallFailureKind::Other},
      {R"({"request_id":3,"message":{"Err":{"kind":17,"detail":""}}})",
       CallFailureKind::UnexpectedEof},
      {R"({"request_id":3,"message":{"Err":{"kind":42,"detail":""}}})", CallFailureKind::Other},
      {R"({"request_id":3,"message":{"Err":{"kind":0,"detail":""}}})", CallFailureKind::NotFound},
      {R"({"request_id":3,"message":{"Err":{"kind":13,"detail":""}}})", CallFailureKind::TimedOut},
  };
  for (const auto& c : cases) {
    const auto response = json::decode<CallResponse<chat::VesperChatResponse>>(c.json);
    ASSERT_TRUE(response) << c.json;
    ASSERT_FALSE(response->message);
    EXPECT_EQ(response->message.error().kind, c.kind) << c.json;
  }
  EXPECT_FALSE(json::decode<CallResponse<chat::VesperChatResponse>>(
      R"({"request_id":3,"message":{"Err":{"kind":-1,"detail":""}}})"));
}

// The driver splits the envelope off by hand; whatever the payload, it must read exactly as the
// whole-document reader reads it: the same acceptance, value and error text.
TEST(Envelope, AnswersReadTheSameWithTheEnvelopeSplitOff) {
  // The four objects around the arrays count as levels too: 123 arrays make 127 levels, which are
  // accepted, and 124 make 128, which are refused. Split from its envelope, the message alone is
  // one level shallower, 127 in the second case, so the split reader must still count the envelope
  // to refuse it.
  const auto nested = [](std::size_t levels) {
    return R"({"request_id":4,"message":{"Ok":{"GetInfo":{"server_id":"lobby","x":)" +
           std::string(levels, '[') + std::string(levels, ']') + "}}}}";
  };
  const struct {
    const char* name;
    std::string payload;
  } cases[] = {
      {"plain", R"({"request_id":7,"message":{"Ok":{"GetInfo":{"server_id":"lobby"}}}})"},
      {"server failure", R"({"request_id":3,"message":{"Err":{"kind":16,"detail":"x"}}})"},
      {"largest id",
       R"({"request_id":18446744073709551615,"message":{"Ok":{"IsUserAdmin":true}}})"},
      {"id past 64 bits",
       R"({"request_id":18446744073709551616,"message":{"Ok":{"IsUserAdmin":true}}})"},
      {"leading zero", R"({"request_id":01,"message":{"Ok":{"IsUserAdmin":true}}})"},
      {"negative id", R"({"request_id":-1,"message":{"Ok":{"IsUserAdmin":true}}})"},
      {"fraction", R"({"request_id":1.0,"message":{"Ok":{"IsUserAdmin":true}}})"},
      {"exponent", R"({"request_id":1e2,"message":{"Ok":{"IsUserAdmin":true}}})"},
      {"blanks around", "{\"request_id\":1,\"message\":{\"Ok\":{\"IsUserAdmin\":true}} \t}\r\n "},
      {"blanks inside the head", R"({ "request_id":1,"message":{"Ok":{"IsUserAdmin":true}}})"},
      {"content after", R"({"request_id":1,"message":{"Ok":{"IsUserAdmin":true}}}x)"},
      {"second closing brace", R"({"request_id":1,"message":{"Ok":{"IsUserAdmin":true}}}})"},
      {"member after the message",
       R"({"request_id":1,"message":{"Ok":{"IsUserAdmin":true}},"x":2})"},
      {"id repeated", R"({"request_id":1,"message":{"Ok":{"IsUserAdmin":true}},"request_id":2})"},
      {"message repeated",
       R"({"request_id":1,"message":{"Ok":{"IsUserAdmin":true}},"message":{"Ok":{"IsUserAdmin":false}}})"},
      {"two values", R"({"request_id":1,"message":{"Ok":{"IsUserAdmin":true}} {}})"},
      {"message a string", R"({"request_id":1,"message":"}"})"},
      {"message missing", R"({"request_id":1,"message":})"},
      {"cut short", R"({"request_id":1,"message":{"Ok":{"IsUserAdmin":true})"},
      {"127 levels", nested(123)},
      {"128 levels", nested(124)},
  };
  json::Parser parser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto whole = json::decode<CallResponse<chat::VesperChatResponse>>(c.payload);
    const auto split = read_response<chat::VesperChatResponse>(parser, c.payload, false);
    ASSERT_EQ(split.has_value(), whole.has_value());
    if (whole) {
      EXPECT_EQ(json::encode(*split), json::encode(*whole));
    } else {
      EXPECT_EQ(split.error().describe(), whole.error().describe());
    }
  }
  // Agreement alone would also pass if both readers were wrong, so the depth limit and the largest
  // id are pinned outright. cases[2] is "largest id"; a case put in before it shifts the index.
  EXPECT_TRUE(json::decode<CallResponse<chat::VesperChatResponse>>(nested(123)));
  EXPECT_FALSE(json::decode<CallResponse<chat::VesperChatResponse>>(nested(124)));
  EXPECT_TRUE(json::decode<CallResponse<chat::VesperChatResponse>>(cases[2].payload));
}

// A page of history is read where it lies in the receive buffer, with the rest of the payload and
// the padding after its message; it must read as a copy of it does, failures included.
TEST(Envelope, ALongAnswerReadInPlaceReadsAsAShortOneDoes) {
  std::string messages;
  for (int i = 1; i <= 300; ++i) {
    // Appended piece by piece: "," + fmt::format(...) fails GCC 12's Release build with a false
    // -Wrestrict overlap inside std::string (GCC bug 105329).
    if (i > 1) messages += ',';
    messages += fmt::format(R"({{"id":{},"timestamp":"2024-05-01T18:04:09Z",)"
                            R"("user":[1,"@a:x","A",false,false],"room":[1,"general",false,false],)"
                            R"("data":{{"Text":"message number {}"}}}})",
                            i, i);
  }
  const std::string whole =
      R"({"request_id":9,"message":{"Ok":{"GetMessagesSince":{"Ok":[)" + messages + "]}}}}";
  json::Parser parser;
  // The second payload lacks its last closing brace and the third has a stray x after it, so both
  // readers also have to fail alike. The last eight characters, used as the trace, tell the three
  // apart.
  for (const std::string& payload : {whole, whole.substr(0, whole.size() - 1), whole + "x"}) {
    SCOPED_TRACE(payload.substr(payload.size() - 8));
    // simdjson may read up to SIMDJSON_PADDING bytes past the end of its input, so that room must
    // belong to the buffer. The view leaves the padding out of the payload's length, and the
    // buffer must live as long as the view is read.
    std::string buffer = payload + std::string(simdjson::SIMDJSON_PADDING, ' ');
    const std::string_view padded(buffer.data(), payload.size());
    const auto in_place = read_response<chat::VesperChatResponse>(parser, padded, true);
    const auto copied = read_response<chat::VesperChatResponse>(parser, payload, false);
    ASSERT_EQ(in_place.has_value(), copied.has_value());
    if (in_place) {
      EXPECT_EQ(json::encode(*in_place), json::encode(*copied));
    } else {
      EXPECT_EQ(in_place.error().describe(), copied.error().describe());
    }
  }
  // Both readers agreeing does not show that the page came through whole, so the last message,
  // number 300, is looked for in the encoded result.
  const auto read = read_response<chat::VesperChatResponse>(parser, whole, false);
  ASSERT_TRUE(read) << read.error().describe();
  EXPECT_NE(json::encode(*read).find(R"("Text":"message number 300"}}]}}})"), std::string::npos);
}

// The id comes after the message and an unknown member sits between them, so members have to be
// found by name and the unknown one skipped.
TEST(Envelope, ResponsesReadInAnyMemberOrderWithExtraMembers) {
  const auto response = json::decode<CallResponse<chat::VesperChatResponse>>(
      R"({"message":{"Ok":{"IsUserAdmin":true}},"trace":[1,2],"request_id":12})");
  ASSERT_TRUE(response) << response.error().describe();
  EXPECT_EQ(response->request_id, 12u);
  EXPECT_TRUE(std::get<chat::responses::IsUserAdmin>(response->message.value()).value);
}

}  // namespace
}  // namespace vesper::rpc
