#pragma once
// The test's end of the record pipe: the frames the program under test drew, read as they come,
// and waits for the newest one to show something.

#include <chrono>
#include <functional>
#include <string>

#include "record_lines.hpp"

namespace vesper::e2e {

class FrameStream {
 public:
  explicit FrameStream(int descriptor);  // takes ownership of the read end
  FrameStream(const FrameStream&) = delete;
  FrameStream& operator=(const FrameStream&) = delete;
  ~FrameStream();

  // Reads what has arrived until the newest frame satisfies `holds`, the writer closes its end,
  // or the bound passes; true if the newest frame then satisfies it.
  bool wait_until(const std::function<bool(const ui::FrameRecord&)>& holds,
                  std::chrono::milliseconds bound);

  // The newest complete frame (empty before the first).
  const ui::FrameRecord& latest() const { return latest_; }
  // The replacement glyphs of every frame read so far, newest or not, added up.
  int replacement_glyphs_seen() const { return replacement_glyphs_seen_; }
  // Why reading stopped early, for failure messages: a line that could not be read, or "".
  std::string problem() const;

 private:
  // Reads once, waiting at most `wait`; false at end of file or on a bad line.
  bool read_some(std::chrono::milliseconds wait);

  int descriptor_;
  bool ended_ = false;
  FrameLineReader reader_;
  ui::FrameRecord latest_;
  int replacement_glyphs_seen_ = 0;
};

}  // namespace vesper::e2e
