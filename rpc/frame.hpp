#pragma once
// The frame codec: a 4-byte big-endian payload length, then the payload.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesper::rpc {

inline constexpr std::uint64_t max_payload_size = 4'294'967'295;

// Where a frame starts in a buffer being written: reserve its header, write the payload after it,
// then finish. Finishing fails, and removes the partial frame, when the payload is over the limit.
class FrameWriter {
 public:
  explicit FrameWriter(std::string& out) : out_(out), start_(out.size()) { out_.append(4, '\0'); }
  bool finish();

 private:
  std::string& out_;
  std::size_t start_;
};

// Appends one whole frame; false when the payload is over the limit.
bool append_frame(std::string& out, std::string_view payload);

// Splits a byte stream into payloads. The buffer grows only as bytes arrive, never from what a
// length field announces, and every payload it hands out is followed by readable padding so the
// JSON parser can work on it in place: blanks after the last payload received, the next frame's
// bytes after one followed by another.
class FrameDecoder {
 public:
  static constexpr std::size_t padding = 64;

  // Room for up to `size` more bytes; call commit with how many arrived.
  std::span<char> prepare(std::size_t size);
  void commit(std::size_t size);

  // The next complete payload, valid until the next call to prepare.
  std::optional<std::string_view> next();

  // The payload length the next frame's header announces, once its 4 bytes have arrived; lets a
  // receiver refuse an oversized frame before buffering its payload.
  std::optional<std::uint64_t> announced_length() const;

  // Bytes held that do not yet form a whole frame.
  std::size_t buffered() const { return end_ - begin_; }

  // Memory the decoder holds, padding included.
  std::size_t capacity() const { return buffer_.size(); }

 private:
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // start of the first unconsumed byte
  std::size_t end_ = 0;    // one past the last received byte
};

}  // namespace vesper::rpc
