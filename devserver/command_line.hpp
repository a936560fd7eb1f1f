/*
 * Holds the settings parse_command_line fills in, with initial values that serve as the defaults
 * for flags not given.
 */
#pragma once
// The flags of vesper-devserver.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

namespace vesper::devserver {

struct CommandLine {
  bool run_auth = true;
  bool run_chat = true;
  std::string listen_address = "127.0.0.1";
  // Sixteen bits wide, so parsing refuses a port above 65535.
  std::uint16_t auth_port = 5052;
  std::uint16_t chat_port = 5051;
  std::string server_id = "lobby";
  std::vector<std::string> host_names;      // empty: "localhost" and "127.0.0.1"
  // Stays apart from an empty text, so "not given" can be told from a given value.
  std::optional<std::string> auth_address;  // empty: this process's VesperAuth, or the default
  std::optional<std::filesystem::path> data_folder;  // empty: the default folder
  bool in_memory = false;
  std::size_t max_frame_bytes = 16 * 1024 * 1024;
  std::size_t max_requests_in_flight = 16;
  std::size_t max_unsent_bytes = 4 * 1024 * 1024;
  std::size_t max_buffered_bytes = 256 * 1024 * 1024;
  // A double, so fractions of a second can be given; 0 turns the timeout off.
  double idle_timeout_seconds = 60;
  std::size_t max_connections = 256;
  unsigned threads = 2;
  bool show_help = false;
  bool show_version = false;
};

// Skips argv[0] and stops at the first error, returning its text and no partial settings.
tl::expected<CommandLine, std::string> parse_command_line(int argc, const char* const* argv);

extern const char* const usage_text;

}  // namespace vesper::devserver
