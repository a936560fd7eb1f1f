/*
 * Waits on a pipe of encoded frames: wait_until alternates between testing the newest frame and
 * calling read_some, which polls once, reads once and passes the bytes to the line reader. The
 * reader keeps partial lines between calls, so a frame may span several reads. Once a read reports
 * the end or a bad line, ended_ stays set and later waits only test the frame already held.
 */
#include "frame_stream.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace vesper::e2e {

FrameStream::FrameStream(int descriptor) : descriptor_(descriptor) {}

FrameStream::~FrameStream() {
  ::close(descriptor_);
}

bool FrameStream::wait_until(const std::function<bool(const ui::FrameRecord&)>& holds,
                             std::chrono::milliseconds bound) {
  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + bound;
  // The frame is tested before the time and the end, so one already held passes even with a bound
  // of zero, and one that came with the last read still counts.
  while (!holds(latest_)) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
    if (ended_ || left.count() <= 0) return false;
    if (!read_some(left)) ended_ = true;
  }
  return true;
}

bool FrameStream::read_some(std::chrono::milliseconds wait) {
  pollfd waiting{descriptor_, POLLIN, 0};
  const int ready = ::poll(&waiting, 1, static_cast<int>(wait.count()));
  if (ready < 0) return errno == EINTR;
  // A timeout is not the end of the stream; wait_until works out the time left and decides.
  if (ready == 0) return true;
  char buffer[1 << 16];
  const ssize_t count = ::read(descriptor_, buffer, sizeof buffer);
  if (count < 0) return errno == EINTR || errno == EAGAIN;
  if (count == 0) return false;
  // Frames that were complete in the same read are skipped: only the newest matters, except for
  // what they drew as boxes.
  auto frames = reader_.feed(std::string_view(buffer, static_cast<std::size_t>(count)));
  for (const auto& frame : frames)
    replacement_glyphs_seen_ += frame.replacement_glyphs;
  if (!frames.empty()) latest_ = std::move(frames.back());
  return !reader_.bad_line();
}

std::string FrameStream::problem() const {
  if (reader_.bad_line()) return "unreadable record line: " + *reader_.bad_line();
  return ended_ ? "the program closed its record pipe" : "";
}

}  // namespace vesper::e2e
