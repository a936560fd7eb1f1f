/*
 * Cuts a received byte stream into frames made of a four-byte big-endian length and that many
 * payload bytes. Callers write into the span from prepare, commit what arrived, then call next
 * until it stops returning Payload.
 */
#include "devserver/bounded_frame_decoder.hpp"

#include <cstdint>
#include <cstring>

namespace vesper::devserver {

std::span<char> BoundedFrameDecoder::prepare(std::size_t size) {
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (begin_ > 0) {
    // Keep the unfinished frame at the front, so the buffer never grows past one frame plus a read.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  const std::size_t needed = end_ + size + padding;
  // Growing may move the buffer, which ends the life of earlier payload views.
  if (buffer_.size() < needed) buffer_.resize(needed);
  return {buffer_.data() + end_, size};
}

BoundedFrameDecoder::Status BoundedFrameDecoder::next(std::string_view& payload) {
  if (end_ - begin_ < 4) return Status::NeedMore;
  const auto* header = reinterpret_cast<const unsigned char*>(buffer_.data() + begin_);
  // Header bytes 00 00 01 2C give 300.
  const std::uint64_t length = (std::uint64_t{header[0]} << 24) | (std::uint64_t{header[1]} << 16) |
                               (std::uint64_t{header[2]} << 8) | std::uint64_t{header[3]};
  // Tested before waiting for the payload; begin_ stays put, so further calls repeat TooLarge.
  if (length > max_payload_) return Status::TooLarge;
  if (end_ - begin_ - 4 < length) return Status::NeedMore;
  payload = std::string_view(buffer_.data() + begin_ + 4, length);
  begin_ += 4 + length;
  return Status::Payload;
}

}  // namespace vesper::devserver
