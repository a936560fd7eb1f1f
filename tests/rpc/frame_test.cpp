/*
 * The tests here run payloads through append_frame and FrameDecoder, checking the four-byte length
 * header, decoding under different splits of the stream, partial frames, the padding after a
 * payload, and buffer growth. Input reaches the decoder in a fixed order: prepare hands out space,
 * the test copies bytes into it, commit states how many were written, and next yields a payload
 * once a whole frame is held. The payloads are views into the decoder's buffer, so a test compares
 * or copies them before preparing more space.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rpc/frame.hpp"

namespace vesper::rpc {
namespace {

std::vector<std::string> feed_in_chunks(const std::string& stream, std::size_t chunk) {
  FrameDecoder decoder;
  std::vector<std::string> payloads;
  for (std::size_t at = 0; at < stream.size(); at += chunk) {
    const std::size_t size = std::min(chunk, stream.size() - at);
    auto space = decoder.prepare(size);
    std::copy_n(stream.data() + at, size, space.data());
    decoder.commit(size);
    // One commit may complete several frames, or none, so the decoder is drained here. The payload
    // is copied because the next prepare may reuse the space it points into.
    while (auto payload = decoder.next())
      payloads.emplace_back(*payload);
  }
  return payloads;
}

TEST(FrameCodec, WritesABigEndianLengthBeforeThePayload) {
  std::string out;
  ASSERT_TRUE(append_frame(out, std::string(222, 'x')));
  EXPECT_EQ(out.substr(0, 4), std::string("\x00\x00\x00\xDE", 4));
  out.clear();
  // 0x010203 has three different bytes, so a wrong byte order shows up in the header.
  ASSERT_TRUE(append_frame(out, std::string(0x010203, 'y')));
  EXPECT_EQ(out.substr(0, 4), std::string("\x00\x01\x02\x03", 4));
  out.clear();
  ASSERT_TRUE(append_frame(out, ""));
  EXPECT_EQ(out, std::string(4, '\0'));
}

TEST(FrameCodec, DecodesTheSameWhateverTheSegmentation) {
  std::string stream;
  const std::vector<std::string> sent = {"{\"a\":1}", "", std::string(70000, 'z'), "[]"};
  for (const auto& payload : sent)
    ASSERT_TRUE(append_frame(stream, payload));
  // Chunks of 1 and 3 split even the four-byte header, 4096 splits the 70000-byte payload, and the
  // last size delivers all four frames in one commit.
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
    EXPECT_EQ(feed_in_chunks(stream, chunk), sent) << "chunk " << chunk;
  }
}

TEST(FrameCodec, HoldsAPartialFrameUntilItsLastByte) {
  FrameDecoder decoder;
  // The explicit size keeps the zero bytes, which would otherwise end the literal.
  const std::string frame("\x00\x00\x00\x02{}", 6);
  auto space = decoder.prepare(5);
  std::copy_n(frame.data(), 5, space.data());
  decoder.commit(5);
  EXPECT_FALSE(decoder.next());
  space = decoder.prepare(1);
  space[0] = '}';
  decoder.commit(1);
  EXPECT_EQ(decoder.next(), std::optional<std::string_view>("{}"));
  EXPECT_FALSE(decoder.next());
}

// What follows a payload in the buffer is the next frame, or blank padding after the last one
// held, whatever bytes were in the buffer there before.
TEST(FrameCodec, TheLastPayloadHeldIsFollowedByBlankPadding) {
  FrameDecoder decoder;
  std::string stream;
  // The quotes leave non-blank bytes in the buffer, which would show through if the padding were
  // not written afresh.
  ASSERT_TRUE(append_frame(stream, std::string(200, '"')));
  ASSERT_TRUE(append_frame(stream, "[1]"));
  auto space = decoder.prepare(stream.size());
  std::copy(stream.begin(), stream.end(), space.begin());
  decoder.commit(stream.size());
  ASSERT_TRUE(decoder.next());
  const auto last = decoder.next();
  ASSERT_EQ(last, std::optional<std::string_view>("[1]"));
  EXPECT_EQ(std::string_view(last->data() + last->size(), FrameDecoder::padding),
            std::string(FrameDecoder::padding, ' '));

  // Once consumed, the space is reused for a shorter frame over the old quotes.
  std::string next;
  ASSERT_TRUE(append_frame(next, "{}"));
  space = decoder.prepare(next.size());
  std::copy(next.begin(), next.end(), space.begin());
  decoder.commit(next.size());
  const auto reused = decoder.next();
  ASSERT_EQ(reused, std::optional<std::string_view>("{}"));
  EXPECT_EQ(std::string_view(reused->data() + reused->size(), FrameDecoder::padding),
            std::string(FrameDecoder::padding, ' '));
}

TEST(FrameCodec, NeverReservesWhatALengthFieldAnnounces) {
  // A peer announcing the largest payload and sending a few bytes costs only those bytes.
  FrameDecoder decoder;
  // The literal is in two parts because "abc" are hex digits and would be read as part of the last
  // \xFF escape.
  const std::string header(
      "\xFF\xFF\xFF\xFF"
      "abc",
      7);
  auto space = decoder.prepare(header.size());
  std::copy(header.begin(), header.end(), space.begin());
  decoder.commit(header.size());
  EXPECT_FALSE(decoder.next());
  EXPECT_EQ(decoder.buffered(), 7u);
  EXPECT_LT(decoder.capacity(), 256u);
}

}  // namespace
}  // namespace vesper::rpc
