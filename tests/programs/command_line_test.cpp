// The command-line tools' answers to --help, --version and a flag they do not know: the exit
// code, what lands on which stream, and that none of them opens a connection or a port.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace {

using namespace std::chrono_literals;
using vesper::shell::testing::ChildProcess;
using vesper::shell::testing::make_pipe;
using vesper::shell::testing::OutputCollector;

// A socket listening on 127.0.0.1 at a port of the kernel's choice. While it listens nobody else
// can listen there, and a connection made to it waits in its queue until accepted.
class Listener {
 public:
  Listener() {
    descriptor_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (descriptor_ < 0 ||
        ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(descriptor_, 8) != 0 ||
        ::getsockname(descriptor_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port_ = ntohs(address.sin_port);
  }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener() { ::close(descriptor_); }

  std::string port() const { return std::to_string(port_); }
  std::string address() const { return "127.0.0.1:" + port(); }
  // A loopback connect completes its handshake before connect() returns, so once the client has
  // exited any connection it made is already queued here.
  bool was_connected_to() const {
    pollfd entry{descriptor_, POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
  }

 private:
  int descriptor_ = -1;
  std::uint16_t port_ = 0;
};

struct Outcome {
  std::optional<int> exit_code;
  std::string out;
  std::string err;
};

Outcome run(std::vector<std::string> arguments) {
  const auto out = make_pipe();
  const auto err = make_pipe();
  auto child = ChildProcess::spawn(
      arguments,
      {{{"PATH", "/usr/bin:/bin"}, {"NO_COLOR", "1"}}, out.write_end, err.write_end, {}});
  ::close(out.write_end);
  ::close(err.write_end);
  OutputCollector out_text(out.read_end);
  OutputCollector err_text(err.read_end);
  Outcome outcome;
  outcome.exit_code = child.wait(10s);
  if (!outcome.exit_code) child.kill();
  child.wait(5s);
  out_text.finish();
  err_text.finish();
  outcome.out = out_text.text();
  outcome.err = err_text.text();
  return outcome;
}

enum class Answer { help, version, usage_error };

struct Case {
  const char* name;
  std::string program;
  // Placeholders: "ADDRESS" is the listener's address, "PORT" its port.
  std::vector<std::string> arguments;
  Answer answer;
  std::string help_starts;  // for Answer::help
};

void PrintTo(const Case& test, std::ostream* out) {
  *out << test.name;
}

std::string program_name(const std::string& path) {
  return path.substr(path.find_last_of('/') + 1);
}

class CommandLine : public testing::TestWithParam<Case> {};

TEST_P(CommandLine, AnswersWithoutOpeningAConnectionOrAPort) {
  const Case& test = GetParam();
  const Listener listener;
  std::vector<std::string> arguments{test.program};
  for (const auto& argument : test.arguments) {
    arguments.push_back(argument == "ADDRESS" ? listener.address()
                        : argument == "PORT"  ? listener.port()
                                              : argument);
  }
  const Outcome outcome = run(arguments);
  const std::string name = program_name(test.program);

  switch (test.answer) {
    case Answer::help:
      EXPECT_EQ(outcome.exit_code, 0);
      EXPECT_EQ(outcome.out.rfind(test.help_starts, 0), 0u) << outcome.out;
      EXPECT_NE(outcome.out.find("--version"), std::string::npos) << outcome.out;
      EXPECT_EQ(outcome.err, "");
      break;
    case Answer::version:
      EXPECT_EQ(outcome.exit_code, 0);
      EXPECT_EQ(outcome.out, name + " " VESPER_VERSION "\n");
      EXPECT_EQ(outcome.err, "");
      break;
    case Answer::usage_error:
      EXPECT_EQ(outcome.exit_code, 2);
      EXPECT_EQ(outcome.out, "");
      // One line that names the program, the flag it refused, and how it is used.
      ASSERT_FALSE(outcome.err.empty());
      EXPECT_EQ(outcome.err.find('\n'), outcome.err.size() - 1) << outcome.err;
      EXPECT_EQ(outcome.err.rfind(name + ": ", 0), 0u) << outcome.err;
      EXPECT_NE(outcome.err.find("--bogus"), std::string::npos) << outcome.err;
      EXPECT_NE(outcome.err.find("usage: " + name), std::string::npos) << outcome.err;
      break;
  }
  EXPECT_FALSE(listener.was_connected_to());
}

const std::string call = VESPER_CALL;
const std::string devserver = VESPER_DEVSERVER;
// The development server is told to listen on the port the test holds: had it tried, it would
// have failed to start and exited with 1.
const std::vector<std::string> devserver_ports{"--auth-port", "PORT", "--chat-port", "PORT"};

std::vector<std::string> with_ports(std::vector<std::string> flags) {
  flags.insert(flags.begin(), devserver_ports.begin(), devserver_ports.end());
  return flags;
}

INSTANTIATE_TEST_SUITE_P(
    Tools, CommandLine,
    testing::Values(
        Case{"call_help", call, {"--help"}, Answer::help, "usage: vesper-call "},
        Case{"call_help_after_a_call",
             call,
             {"ADDRESS", "VesperChat.get_info", "--help"},
             Answer::help,
             "usage: vesper-call "},
        Case{"call_version", call, {"--version"}, Answer::version, ""},
        Case{"call_version_after_a_call",
             call,
             {"ADDRESS", "VesperChat.get_info", "--version"},
             Answer::version,
             ""},
        Case{"call_unknown_flag",
             call,
             {"ADDRESS", "VesperChat.get_info", "--bogus"},
             Answer::usage_error,
             ""},
        Case{"call_unknown_flag_before_help", call, {"--bogus", "--help"}, Answer::usage_error, ""},
        Case{"devserver_help", devserver, with_ports({"--help"}), Answer::help,
             "Usage: vesper-devserver "},
        Case{"devserver_version", devserver, with_ports({"--version"}), Answer::version, ""},
        Case{"devserver_unknown_flag", devserver, with_ports({"--bogus"}), Answer::usage_error, ""},
        Case{"devserver_unknown_flag_with_a_value",
             devserver,
             {"--bogus=1"},
             Answer::usage_error,
             ""}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
