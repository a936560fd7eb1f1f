/*
 * Checks when log colours are wanted and what the installed sink writes to standard output. The
 * output is caught by pointing the process's descriptor at a scratch file while a callback logs,
 * then reading the file back. The lines are matched against a pattern first and then by their
 * exact endings.
 */
#include "src/shell/log_sink.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>

#include "shared/log.hpp"
#include "tests/support/temp_folder.hpp"

namespace vesper::shell {
namespace {

using testing_support::TempFolder;

TEST(LogSink, ColoursAreOffOnlyForANonEmptyNoColor) {
  EXPECT_TRUE(log_colours_wanted(std::nullopt));
  EXPECT_TRUE(log_colours_wanted(""));
  // The value itself does not matter: "0" turns colours off just as "1" does.
  EXPECT_FALSE(log_colours_wanted("1"));
  EXPECT_FALSE(log_colours_wanted("0"));
}

// Runs `body` with standard output going to a file and returns what it wrote.
template <class Body>
std::string capture_stdout(Body body) {
  TempFolder scratch;
  const auto file = scratch.path() / "stdout";
  // Text buffered earlier must leave before the switch, or it would end up in the capture.
  std::fflush(stdout);
  const int saved = ::dup(STDOUT_FILENO);
  std::FILE* capture = std::fopen(file.c_str(), "w");
  ::dup2(::fileno(capture), STDOUT_FILENO);
  body();
  // Flushed while the descriptor still points at the file; otherwise buffered output would go to
  // the real standard output.
  std::fflush(stdout);
  ::dup2(saved, STDOUT_FILENO);
  ::close(saved);
  std::fclose(capture);
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(LogSink, OneLinePerRecordWithUtcTimestampLevelTargetAndMessage) {
  const std::string output = capture_stdout([] {
    install_log_sink(false);
    log::get("vesper_client::app")->info("Logged in as {}", "@ann:localhost");
    log::get("vesper_client::app")->debug("not shown");
    log::get("vesper_client::ui::gui")->error("Failed to join: {}", "RPCError");
  });
  const std::regex line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z (info|error) vesper_client::[a-z:]+: .*)");
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string text; std::getline(in, text);)
    lines.push_back(text);
  // Two of the three records remain, as the debug one is dropped. This stops the test before lines
  // is indexed.
  ASSERT_EQ(lines.size(), 2u) << output;
  for (const auto& text : lines)
    EXPECT_TRUE(std::regex_match(text, line)) << text;
  EXPECT_THAT(lines[0], testing::EndsWith(" info vesper_client::app: Logged in as @ann:localhost"));
  EXPECT_THAT(lines[1],
              testing::EndsWith(" error vesper_client::ui::gui: Failed to join: RPCError"));
  EXPECT_EQ(output.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace vesper::shell
