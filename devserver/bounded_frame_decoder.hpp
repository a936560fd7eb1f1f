#pragma once
// Splits the byte stream a client sends into payloads, refusing any frame whose length header
// announces more than the server accepts, before a byte of that payload is buffered.

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

namespace vesper::devserver {

class BoundedFrameDecoder {
 public:
  // Readable bytes after every payload handed out, so the JSON parser can work in place.
  static constexpr std::size_t padding = 64;

  explicit BoundedFrameDecoder(std::size_t max_payload) : max_payload_(max_payload) {}

  // Room for up to `size` more bytes; call commit with how many arrived.
  std::span<char> prepare(std::size_t size);
  void commit(std::size_t size) { end_ += size; }

  enum class Status { Payload, NeedMore, TooLarge };
  // The next whole payload (valid until the next prepare), or why there is none.
  Status next(std::string_view& payload);

 private:
  std::size_t max_payload_;
  std::vector<char> buffer_;
  std::size_t begin_ = 0;  // first unconsumed byte
  std::size_t end_ = 0;    // one past the last received byte
};

}  // namespace vesper::devserver
