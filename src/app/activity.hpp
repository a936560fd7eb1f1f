#pragma once
// What the window shows of the log's warnings and errors while the user wants to see what is
// happening: the lines as last copied from the log, the latest one as a passing notice, and the
// "Activity" window that lists them.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesper::app {

// A line as the window lists it: the sentence in plain words, where the line's writer said what
// failed, above the log's line itself.
struct ActivityRow {
  std::string sentence;  // empty: the line says it all
  std::string line;      // "2026-12-31 15:04:05 error Error in login flow: InvalidLoginCode"
};

struct Activity {
  bool show_window = false;   // the "Activity" window is open
  bool wakes_window = false;  // the log wakes the window for each line it keeps
  // The lines as the window lists them, newest first, and the log's count of lines written when
  // they were copied.
  std::vector<ActivityRow> rows;
  std::uint64_t copied = 0;
  // Lines written before these were already seen or came while nobody was looking: only later
  // ones raise a notice.
  std::uint64_t noticed = 0;

  // The notice: of the lines that came since the last notice, the newest that says what failed
  // in plain words, or else the newest line's message; shown from `notice_since` (in seconds of
  // the interface's clock); empty: none. A line whose failure is nobody's doing raises none. A wake
  // asked for to start its fade comes at `notice_wake_due`.
  std::string notice;
  double notice_since = 0;
  std::optional<std::chrono::steady_clock::time_point> notice_wake_due;
};

}  // namespace vesper::app
