/*
 * Writes length-prefixed frames and cuts a received byte stream back into payloads. A writer
 * reserves four bytes and fills them in once the payload's size is known. The decoder keeps unread
 * bytes between begin_ and end_, filled through prepare and commit and drained by next, which
 * hands out views into the buffer rather than copies.
 */
#include "rpc/frame.hpp"

#include <cstring>

namespace vesper::rpc {

bool FrameWriter::finish() {
  const std::size_t length = out_.size() - start_ - 4;
  if (length > max_payload_size) {
    out_.resize(start_);
    return false;
  }
  // Most significant byte first: a payload of 258 bytes gets 0, 0, 1, 2.
  out_[start_] = static_cast<char>((length >> 24) & 0xFF);
  out_[start_ + 1] = static_cast<char>((length >> 16) & 0xFF);
  out_[start_ + 2] = static_cast<char>((length >> 8) & 0xFF);
  out_[start_ + 3] = static_cast<char>(length & 0xFF);
  return true;
}

bool append_frame(std::string& out, std::string_view payload) {
  if (payload.size() > max_payload_size) return false;
  FrameWriter frame(out);
  out.append(payload);
  return frame.finish();
}

std::span<char> FrameDecoder::prepare(std::size_t size) {
  if (begin_ == end_) {
    begin_ = end_ = 0;
  } else if (begin_ > 0 && begin_ >= buffer_.size() / 2) {
    // Most of the buffer is consumed: move the partial frame to the front instead of growing.
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // Padding is counted beyond the requested bytes so that commit can blank it without growing the
  // buffer.
  const std::size_t needed = end_ + size + padding;
  if (buffer_.size() < needed) buffer_.resize(needed);
  return {buffer_.data() + end_, size};
}

void FrameDecoder::commit(std::size_t size) {
  end_ += size;
  // The last payload held is followed by blanks, which lets the JSON reader read it in place.
  std::memset(buffer_.data() + end_, ' ', padding);
}

std::optional<std::uint64_t> FrameDecoder::announced_length() const {
  if (end_ - begin_ < 4) return std::nullopt;
  // Read as unsigned, since a signed char of 0x80 or more would sign-extend when widened and spoil
  // the length.
  const auto* header = reinterpret_cast<const unsigned char*>(buffer_.data() + begin_);
  return (std::uint64_t{header[0]} << 24) | (std::uint64_t{header[1]} << 16) |
         (std::uint64_t{header[2]} << 8) | std::uint64_t{header[3]};
}

std::optional<std::string_view> FrameDecoder::next() {
  const auto length = announced_length();
  if (!length || end_ - begin_ - 4 < *length) return std::nullopt;
  const std::string_view payload(buffer_.data() + begin_ + 4, *length);
  begin_ += 4 + *length;
  return payload;
}

}  // namespace vesper::rpc
