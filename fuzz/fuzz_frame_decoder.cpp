// A byte stream from a chat server, arriving in pieces of any size: the decoder hands out exactly
// the payloads the length fields delimit, however the stream is cut, and reading each payload as
// an answer never crashes.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "json/document.hpp"
#include "rpc/envelope.hpp"
#include "rpc/frame.hpp"
#include "server/src/types/protocol.hpp"

namespace {

using namespace vesper;

// Piece sizes drawn from the input itself, so that a saved input replays exactly the same cuts.
class PieceSizes {
 public:
  explicit PieceSizes(std::string_view input) {
    for (const char c : input)
      state_ = (state_ ^ static_cast<unsigned char>(c)) * 0x100000001b3;
    state_ |= 1;  // xorshift never leaves zero
  }

  // Mostly small pieces, which cut headers and payloads apart; sometimes large ones, which bring
  // several frames at once.
  std::size_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    const std::uint64_t spread = state_ >> 8;
    switch (state_ % 4) {
      case 0:
        return 1;
      case 1:
        return 1 + spread % 8;
      case 2:
        return 1 + spread % 256;
      default:
        return 1 + spread % 65536;
    }
  }

 private:
  std::uint64_t state_ = 0xcbf29ce484222325;
};

// The payloads of the whole stream read in one go, written as plainly as possible to compare with.
struct Split {
  std::vector<std::string_view> payloads;
  std::size_t rest = 0;  // bytes after the last whole frame
};

Split split_whole(std::string_view stream) {
  Split split;
  std::size_t at = 0;
  while (stream.size() - at >= 4) {
    const auto* header = reinterpret_cast<const unsigned char*>(stream.data() + at);
    const std::uint64_t length = (std::uint64_t{header[0]} << 24) |
                                 (std::uint64_t{header[1]} << 16) |
                                 (std::uint64_t{header[2]} << 8) | std::uint64_t{header[3]};
    if (stream.size() - at - 4 < length) break;
    split.payloads.push_back(stream.substr(at + 4, length));
    at += 4 + length;
  }
  split.rest = stream.size() - at;
  return split;
}

[[noreturn]] void fail(const char* what, std::size_t index) {
  std::fprintf(stderr, "frame decoder: %s (payload %zu)\n", what, index);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static json::Parser parser;
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  const Split expected = split_whole(stream);

  PieceSizes sizes(stream);
  rpc::FrameDecoder decoder;
  std::size_t offset = 0;
  std::size_t index = 0;
  while (offset < stream.size()) {
    // Like a socket read: room for more than may arrive, then only what arrived is committed.
    const std::size_t piece = std::min(sizes.next(), stream.size() - offset);
    const std::size_t room = piece + sizes.next() % 4096;
    const auto space = decoder.prepare(room);
    if (space.size() != room) fail("prepare gave less room than asked", index);
    std::memcpy(space.data(), stream.data() + offset, piece);
    decoder.commit(piece);
    offset += piece;

    while (const auto payload = decoder.next()) {
      if (index >= expected.payloads.size()) fail("a payload the stream does not hold", index);
      if (*payload != expected.payloads[index]) fail("a payload differs from the stream's", index);
      ++index;
      (void)json::decode<rpc::CallResponse<chat::VesperChatResponse>>(parser, *payload, true);
    }
  }
  if (index != expected.payloads.size()) fail("a whole frame was not handed out", index);
  if (decoder.buffered() != expected.rest)
    fail("the bytes held differ from the partial frame", index);
  return 0;
}
