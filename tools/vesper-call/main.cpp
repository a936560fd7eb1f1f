// vesper-call: one call to a Vesper service from the shell, printing the answer's JSON.

#include <fmt/format.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "tools/vesper-call/call.hpp"

namespace {

using vesper::call_tool::CallOutcome;

// The operation list comes from operations_of for both services, so the help text shows whatever
// names that function returns and holds no second copy to keep in step.
std::string usage() {
  std::string text =
      "usage: vesper-call [--verbose] ADDRESS OPERATION [JSON-ARGUMENTS]\n"
      "       vesper-call --help | --version\n"
      "\n"
      "Makes one call on a new connection to ADDRESS (host:port) and prints the answer's JSON.\n"
      "JSON-ARGUMENTS is an object of the request's members (default {}), for example\n"
      "  vesper-call localhost:5052 VesperAuth.create_login_flow "
      "'{\"username\":\"@bob:localhost\",\"email\":null}'\n"
      "  vesper-call localhost:5051 VesperChat.get_info\n"
      "Exits with 1 when the call fails or the service answers with an error code.\n"
      "\n"
      "Operations:\n";
  for (const auto& operations : {vesper::call_tool::operations_of<vesper::auth::AuthService>(),
                                 vesper::call_tool::operations_of<vesper::chat::ChatService>()}) {
    for (const auto& operation : operations)
      text += "  " + operation + "\n";
  }
  return text;
}

// One line, so that a mistyped command in a script shows the mistake rather than the manual.
int bad_usage(std::string_view complaint) {
  // Exit code 2 keeps a mistyped command apart from the 1 that main returns when the call itself
  // fails.
  fmt::print(stderr,
             "vesper-call: {} (usage: vesper-call [--verbose] ADDRESS OPERATION "
             "[JSON-ARGUMENTS]; --help lists the operations)\n",
             complaint);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool verbose = false;
  std::vector<std::string> positional;
  // Arguments are handled left to right and the first decisive one wins: "--help --bogus" prints
  // the help and returns 0, while "--bogus --help" is refused with 2. "--verbose" may stand
  // before, between or after the positional arguments.
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      fmt::print("{}", usage());
      return 0;
    }
    if (argument == "--version") {
      fmt::print("vesper-call {}\n", VESPER_VERSION);
      return 0;
    }
    if (argument == "--verbose") {
      verbose = true;
    } else if (argument.starts_with("-")) {
      // No positional argument can begin with a dash, because there is no "--" separator to end
      // the options.
      return bad_usage(fmt::format("unknown option \"{}\"", argument));
    } else {
      positional.emplace_back(argument);
    }
  }
  if (positional.size() < 2 || positional.size() > 3) {
    return bad_usage("expected ADDRESS OPERATION [JSON-ARGUMENTS]");
  }

  // Standard output carries only the answer, so every log line goes to standard error.
  spdlog::set_default_logger(spdlog::stderr_color_mt("vesper_call"));
  spdlog::set_level(verbose ? spdlog::level::info : spdlog::level::warn);

  asio::io_context io;
  CallOutcome outcome;
  // co_spawn only queues the coroutine; nothing is sent until io.run() below. The handler writes
  // to outcome by reference, so outcome has to stay alive until run() returns.
  asio::co_spawn(io,
                 vesper::call_tool::call(positional[0], positional[1],
                                         positional.size() == 3 ? positional[2] : "{}"),
                 [&outcome](std::exception_ptr failure, CallOutcome result) {
                   if (!failure) {
                     outcome = std::move(result);
                     return;
                   }
                   // An exception_ptr can only be read by rethrowing it. Turning it into error
                   // text here lets an escaped exception take the same exit path as an ordinary
                   // failure.
                   try {
                     std::rethrow_exception(failure);
                   } catch (const std::exception& error) {
                     outcome.error = fmt::format("vesper-call: {}", error.what());
                   } catch (...) {
                     outcome.error = "vesper-call: the call ended with an unknown exception";
                   }
                 });
  io.run();

  // Both parts can be set: a refusal prints its JSON, such as {"Err":"NotInServer"}, on standard
  // output, then its error line on standard error, and exits with 1.
  if (!outcome.answer.empty()) fmt::print("{}\n", outcome.answer);
  if (!outcome.error.empty()) {
    fmt::print(stderr, "{}\n", outcome.error);
    return 1;
  }
  return 0;
}
