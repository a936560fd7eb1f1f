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
  for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}, stream.size()}) {
    EXPECT_EQ(feed_in_chunks(stream, chunk), sent) << "chunk " << chunk;
  }
}

TEST(FrameCodec, HoldsAPartialFrameUntilItsLastByte) {
  FrameDecoder decoder;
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

TEST(FrameCodec, NeverReservesWhatALengthFieldAnnounces) {
  // A peer announcing the largest payload and sending a few bytes costs only those bytes.
  FrameDecoder decoder;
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
