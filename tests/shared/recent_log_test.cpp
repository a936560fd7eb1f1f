// The sink that keeps the log's latest warnings and errors for the window.

#include "shared/recent_log.hpp"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vesper::log {
namespace {

using spdlog::level::level_enum;

// The logger lets everything from trace up through, so a line missing from the sink was left out
// by the sink and not by the logger's level.
std::shared_ptr<spdlog::logger> logger_to(std::shared_ptr<RecentLines> sink,
                                          const std::string& name = "vesper_client::test") {
  auto logger = std::make_shared<spdlog::logger>(name, std::move(sink));
  logger->set_level(spdlog::level::trace);
  return logger;
}

std::string name_of(level_enum level) {
  const auto name = spdlog::level::to_string_view(level);
  return std::string(name.data(), name.size());
}

// Takes the texts out of one copy in the order the sink gives them, which the tests below expect
// to be oldest first.
std::vector<std::string> texts(const RecentLines& sink) {
  std::vector<std::string> found;
  for (const auto& line : sink.copy().lines)
    found.push_back(line.text);
  return found;
}

// Logs one line at each of six levels and expects the last three back, with level, target, text
// and time each held apart from any formatted output.
TEST(RecentLines, KeepsWarningsAndErrorsAsRecordsOfTheirMessage) {
  auto sink = std::make_shared<RecentLines>();
  auto logger = logger_to(sink, "vesper_client::ui::gui");
  // A pattern set on the logger (as the process-wide one has) changes nothing kept.
  logger->set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%l%$ %n: %v", spdlog::pattern_time_type::utc);
  // The two readings bracket the logging calls, so a kept time must lie between them. Both bounds
  // are inclusive, because the clock may not advance between two readings.
  const auto before = std::chrono::system_clock::now();
  for (const level_enum level : {spdlog::level::trace, spdlog::level::debug, spdlog::level::info,
                                 spdlog::level::warn, spdlog::level::err, spdlog::level::critical})
    logger->log(level, "line at {}", name_of(level));
  const auto after = std::chrono::system_clock::now();

  const auto copy = sink->copy();
  ASSERT_EQ(copy.lines.size(), 3u);
  EXPECT_EQ(copy.written, 3u);
  EXPECT_EQ(sink->written(), 3u);
  std::vector<level_enum> levels;
  for (const auto& line : copy.lines) {
    levels.push_back(line.level);
    EXPECT_EQ(line.target, "vesper_client::ui::gui");
    // The text is the message with its arguments filled in and nothing of the pattern. Both sides
    // go through name_of, so the test does not depend on how spdlog spells a level.
    EXPECT_EQ(line.text, "line at " + name_of(line.level));
    EXPECT_GE(line.time, before);
    EXPECT_LE(line.time, after);
  }
  EXPECT_EQ(levels,
            (std::vector{spdlog::level::warn, spdlog::level::err, spdlog::level::critical}));
}

TEST(RecentLines, KeepsOnlyTheLatestUpToItsCapacity) {
  auto sink = std::make_shared<RecentLines>(3);
  auto logger = logger_to(sink);
  // Five lines into three places: 1 and 2 fall out, 3 to 5 stay in order, and written() still
  // reaches 5.
  for (int i = 1; i <= 5; ++i)
    logger->error("failure {}", i);
  EXPECT_EQ(texts(*sink), (std::vector<std::string>{"failure 3", "failure 4", "failure 5"}));
  EXPECT_EQ(sink->written(), 5u);  // the dropped ones still count: a reader sees the change

  // With no room at all a line is not counted either. That differs from a line dropped later,
  // which has already been counted.
  auto none = std::make_shared<RecentLines>(0);
  logger_to(none)->error("not kept");
  EXPECT_TRUE(none->copy().lines.empty());
  EXPECT_EQ(none->written(), 0u);
}

TEST(RecentLines, WakesOncePerLineKeptOutsideItsLock) {
  auto sink = std::make_shared<RecentLines>();
  auto logger = logger_to(sink);
  // Plain variables are enough here: everything is logged from this thread, and each count is
  // checked straight after the logging call, with no wait.
  int wakes = 0;
  std::size_t seen_in_wake = 0;
  sink->set_wake([&] {
    ++wakes;
    seen_in_wake = sink->copy().lines.size();  // would deadlock under the sink's lock
    // A wake that itself logs (a window system reporting a failure) is not woken for that line.
    if (wakes == 1) logger->warn("the wake failed");
  });
  logger->info("not kept, no wake");
  EXPECT_EQ(wakes, 0);
  logger->error("kept");
  // The wake logs a line of its own, yet the count stays at 1 while both lines are kept.
  // seen_in_wake is 1 because the copy is taken before that second line is logged.
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(seen_in_wake, 1u);
  EXPECT_EQ(texts(*sink), (std::vector<std::string>{"kept", "the wake failed"}));
  // Shows that the hold on wakes ends with the wake that caused it: the next ordinary line wakes
  // again.
  logger->error("again");
  EXPECT_EQ(wakes, 2);

  // An empty function takes the wake away, and logging must then go on without calling anything.
  sink->set_wake(nullptr);
  logger->error("nobody told");
  EXPECT_EQ(wakes, 2);
}

// Many threads log while others copy: every line is counted once, every copy is whole and in the
// order each thread wrote, and the sink never holds more than its capacity.
TEST(RecentLines, ManyWritersAndReadersAtOnce) {
  // 64 places for 6 * 2000 = 12000 lines, so the sink is full and dropping its oldest lines for
  // nearly the whole run.
  constexpr std::size_t capacity = 64;
  constexpr int writers = 6;
  constexpr int lines_each = 2000;
  auto sink = std::make_shared<RecentLines>(capacity);
  auto logger = logger_to(sink);
  // Wakes come from all the writer threads, hence the atomic. Relaxed order is enough, as the
  // total is read only after those threads have been joined.
  std::atomic<int> wakes = 0;
  sink->set_wake([&] { wakes.fetch_add(1, std::memory_order_relaxed); });
  std::atomic<bool> writing = true;
  std::atomic<bool> copies_sound = true;

  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&] {
      std::uint64_t last = 0;
      while (writing.load()) {
        const auto copy = sink->copy();
        // Three rules for each copy: no more lines than the capacity, a count that never goes back
        // from one copy to this reader's next, and no more lines than were ever counted.
        if (copy.lines.size() > capacity || copy.written < last ||
            copy.lines.size() > copy.written) {
          copies_sound = false;
        }
        last = copy.written;
        // Within one copy, each writer's lines come in the order it wrote them.
        std::vector<int> latest(writers, -1);
        for (const auto& line : copy.lines) {
          int writer = 0, number = 0;
          // A text that does not yield both numbers counts as damaged. The range checks on writer
          // come before latest[writer] in the condition, so a bad number is never used as an
          // index.
          if (std::sscanf(line.text.c_str(), "writer %d line %d", &writer, &number) != 2 ||
              writer < 0 || writer >= writers || number <= latest[writer]) {
            copies_sound = false;
            break;
          }
          latest[writer] = number;
        }
      }
    });
  }
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    // w is captured by value, because the loop changes it while the threads are starting; the rest
    // outlives the threads and is shared by reference.
    threads.emplace_back([&, w] {
      for (int i = 0; i < lines_each; ++i)
        logger->warn("writer {} line {}", w, i);
    });
  }
  for (auto& thread : threads)
    thread.join();
  // Cleared only after the writers are joined, so the readers go on copying for as long as lines
  // are being written. The readers are joined in turn before their verdict is read.
  writing = false;
  for (auto& reader : readers)
    reader.join();

  EXPECT_TRUE(copies_sound);
  // Both totals must be exactly 12000: lines arriving together on several threads are neither lost
  // from the count nor merged into one wake.
  EXPECT_EQ(sink->written(), static_cast<std::uint64_t>(writers * lines_each));
  EXPECT_EQ(wakes.load(), writers * lines_each);
  EXPECT_EQ(sink->copy().lines.size(), capacity);
}

// A note goes with the lines its scope's own thread writes, and with no others.
TEST(RecentLines, ALineCarriesTheNoteOfTheScopeItWasWrittenIn) {
  auto sink = std::make_shared<RecentLines>();
  const auto logger = logger_to(sink);
  logger->error("before");
  {
    // The note is built as a std::string because note_of asks for exactly that type.
    const NotedLines outer(std::string("outer"));
    logger->error("in the outer scope");
    // Runs while the outer scope is open, but on a thread that has opened none, so its line has no
    // note. Joining at once fixes its place as the third line.
    std::thread([&] { logger->error("on another thread"); }).join();
    {
      // Takes the place of the outer note until this block ends; the line after the block must
      // carry "outer" again.
      const NotedLines inner(42);
      logger->warn("in the inner scope");
    }
    logger->error("the outer scope again");
  }
  logger->error("after");
  const auto lines = sink->copy().lines;
  ASSERT_EQ(lines.size(), 6u);
  // The pointer form of any_cast gives null for another type instead of throwing, so the types can
  // be tried in turn. A note of neither type shows as "?" and fails the comparison.
  const auto note_of = [](const RecentLine& line) -> std::string {
    if (const auto* text = std::any_cast<std::string>(&line.note)) return *text;
    if (const auto* number = std::any_cast<int>(&line.note)) return std::to_string(*number);
    return line.note.has_value() ? "?" : "none";
  };
  std::vector<std::string> notes;
  for (const auto& line : lines)
    notes.push_back(line.text + ": " + note_of(line));
  EXPECT_EQ(notes, (std::vector<std::string>{"before: none", "in the outer scope: outer",
                                             "on another thread: none", "in the inner scope: 42",
                                             "the outer scope again: outer", "after: none"}));
}

}  // namespace
}  // namespace vesper::log
