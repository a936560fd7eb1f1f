/*
 * Turns the program's arguments into a CommandLine, or into a message naming the first argument
 * that is wrong. The loop splits each argument into a flag and an optional inline value, and two
 * local helpers fetch the value and convert it to the type of the field it fills. Fields without a
 * flag keep the defaults set in the struct, except the host names, which are filled in after the
 * loop. Asking for help or the version only sets a field, so later arguments are still checked.
 */
#include "devserver/command_line.hpp"

#include <charconv>
#include <string_view>

namespace vesper::devserver {

// The defaults in this text are written by hand and must be kept equal to those in CommandLine;
// 4194304, for example, is 4 * 1024 * 1024 there. The name has external linkage because the header
// declares it extern; a const at namespace scope would otherwise be local to this file.
const char* const usage_text = R"(Usage: vesper-devserver [options]

Serves VesperAuth and a VesperChat server for development and tests.

  --service auth|chat|both   which services to run (default both)
  --listen ADDRESS           address to listen on (default 127.0.0.1)
  --auth-port N              VesperAuth port (default 5052; 0 picks a free one)
  --chat-port N              VesperChat port (default 5051; 0 picks a free one)
  --server-id ID             the chat server's identity (default lobby)
  --host-name NAME           a host name clients use for the chat server; repeat for several
                             (default localhost and 127.0.0.1)
  --auth-server HOST:PORT    the VesperAuth server the chat server checks tokens with
                             (default this process's, else 127.0.0.1:5052)
  --data-dir PATH            where the databases live (default
                             $XDG_DATA_HOME/vesper-devserver or ~/.local/share/vesper-devserver)
  --in-memory                keep everything in memory; nothing survives a restart
  --max-frame-bytes N        largest request payload accepted (default 16777216)
  --max-requests-in-flight N a connection's requests worked on at once; more are not read
                             until one is answered (default 16)
  --max-unsent-bytes N       a connection's answers waiting to be sent; beyond it, it is not
                             read and its next answers wait to be made (default 4194304)
  --max-buffered-bytes N     bytes held for all connections together, requests being read and
                             answers not yet sent; when more is needed, the connection that
                             has gone longest (2 s or more) without finishing a frame and
                             holds some is closed (default 268435456)
  --idle-timeout SECONDS     close a connection after this long without finishing a frame
                             either way while none of its requests is being worked on
                             (default 60; 0 never)
  --max-connections N        connections each service keeps open; at the limit the one that
                             has gone longest without finishing a frame makes room for a
                             newcomer, or the newcomer is closed when all are at work
                             (default 256)
  --threads N                worker threads (default 2)
  --help                     show this text
  --version                  show the version
)";

namespace {

// from_chars skips no spaces, takes no leading "+" and ignores the locale. Comparing `end` refuses
// leftovers such as "80x", and the type sets the range: 65536 does not fit a 16-bit port and is an
// error, not 0.
template <class Number>
tl::expected<Number, std::string> parse_number(std::string_view flag, std::string_view text) {
  Number value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) {
    return tl::unexpected(std::string(flag) + " needs a number, not \"" + std::string(text) + "\"");
  }
  return value;
}

}  // namespace

tl::expected<CommandLine, std::string> parse_command_line(int argc, const char* const* argv) {
  CommandLine line;
  // Starts at 1 because argv[0] is the program's name.
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    std::string_view flag = argument;
    std::optional<std::string_view> inline_value;
    // Splits at the first "=", so "--data-dir=a=b" gives the value "a=b". An inline value may be
    // empty: "--server-id=" sets an empty id and does not take the next argument.
    if (const auto equals = argument.find('='); equals != std::string_view::npos) {
      flag = argument.substr(0, equals);
      inline_value = argument.substr(equals + 1);
    }
    // Without an inline value this advances `i`, so the loop does not read the value as a flag.
    // Call it at most once per flag, or a second argument is consumed.
    const auto value = [&]() -> tl::expected<std::string_view, std::string> {
      if (inline_value) return *inline_value;
      if (i + 1 >= argc) return tl::unexpected(std::string(flag) + " needs a value");
      return std::string_view(argv[++i]);
    };
    // Number is deduced from the field passed in, so changing a field's type changes the range
    // accepted. On failure the field keeps its old value.
    const auto number_of = [&]<class Number>(Number& out) -> tl::expected<void, std::string> {
      auto text = value();
      if (!text) return tl::unexpected(text.error());
      auto number = parse_number<Number>(flag, *text);
      if (!number) return tl::unexpected(number.error());
      out = *number;
      return {};
    };

    // Starts out as success, so branches that do not parse a number pass the check at the end of
    // the loop.
    tl::expected<void, std::string> outcome;
    if (flag == "--help" || flag == "-h") {
      line.show_help = true;
    } else if (flag == "--version") {
      line.show_version = true;
    } else if (flag == "--in-memory") {
      line.in_memory = true;
    } else if (flag == "--service") {
      auto text = value();
      if (!text) return tl::unexpected(text.error());
      line.run_auth = *text == "auth" || *text == "both";
      line.run_chat = *text == "chat" || *text == "both";
      // Both are false only when the text was none of the three words, since each word sets at
      // least one.
      if (!line.run_auth && !line.run_chat) {
        return tl::unexpected("--service is auth, chat or both, not \"" + std::string(*text) +
                              "\"");
      }
    } else if (flag == "--listen" || flag == "--server-id" || flag == "--host-name" ||
               flag == "--auth-server" || flag == "--data-dir") {
      auto text = value();
      if (!text) return tl::unexpected(text.error());
      const std::string given(*text);
      // A repeated flag replaces the earlier value, except --host-name, which adds to the list.
      if (flag == "--listen") line.listen_address = given;
      if (flag == "--server-id") line.server_id = given;
      if (flag == "--host-name") line.host_names.push_back(given);
      if (flag == "--auth-server") line.auth_address = given;
      if (flag == "--data-dir") line.data_folder = given;
    } else if (flag == "--auth-port") {
      outcome = number_of(line.auth_port);
    } else if (flag == "--chat-port") {
      outcome = number_of(line.chat_port);
    } else if (flag == "--max-frame-bytes") {
      outcome = number_of(line.max_frame_bytes);
    } else if (flag == "--max-requests-in-flight") {
      outcome = number_of(line.max_requests_in_flight);
      // The outcome is tested first so that a text that is no number gets its own message from the
      // check below.
      if (outcome && line.max_requests_in_flight == 0)
        return tl::unexpected(std::string("--max-requests-in-flight needs 1 or more"));
    } else if (flag == "--max-unsent-bytes") {
      outcome = number_of(line.max_unsent_bytes);
      if (outcome && line.max_unsent_bytes == 0)
        return tl::unexpected(std::string("--max-unsent-bytes needs 1 or more"));
    } else if (flag == "--max-buffered-bytes") {
      outcome = number_of(line.max_buffered_bytes);
    } else if (flag == "--idle-timeout") {
      outcome = number_of(line.idle_timeout_seconds);
      // Written as a negated range so that "nan", which from_chars accepts for a double, is
      // refused: each comparison with it is false. "inf" fails the upper bound, while 0 and
      // fractions such as 0.5 pass.
      if (outcome && !(line.idle_timeout_seconds >= 0 && line.idle_timeout_seconds < 1e9))
        return tl::unexpected(std::string("--idle-timeout needs 0 or more seconds"));
    } else if (flag == "--max-connections") {
      outcome = number_of(line.max_connections);
      if (outcome && line.max_connections == 0)
        return tl::unexpected(std::string("--max-connections needs 1 or more"));
    } else if (flag == "--threads") {
      outcome = number_of(line.threads);
      if (outcome && line.threads == 0)
        return tl::unexpected(std::string("--threads needs 1 or more"));
    } else {
      // Reached by plain words without dashes too, as there are no positional arguments.
      return tl::unexpected("unknown option " + std::string(argument));
    }
    if (!outcome) return tl::unexpected(outcome.error());
  }
  // Filled in only now, so names that were given replace the defaults: "--host-name a" leaves just
  // "a".
  if (line.host_names.empty()) line.host_names = {"localhost", "127.0.0.1"};
  return line;
}

}  // namespace vesper::devserver
