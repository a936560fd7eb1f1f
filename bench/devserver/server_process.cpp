#include "server_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string_view>

namespace vesper::bench {

using namespace std::chrono_literals;

std::string frame(const std::string& payload) {
  const auto size = static_cast<std::uint32_t>(payload.size());
  std::string out{static_cast<char>(size >> 24), static_cast<char>(size >> 16),
                  static_cast<char>(size >> 8), static_cast<char>(size)};
  return out + payload;
}

std::string request_frame(std::uint64_t id, const std::string& message) {
  static const std::string context =
      R"("context":{"deadline":{"secs":60,"nanos":0},"trace_context":{"trace_id":[0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],"span_id":1,"sampling_decision":"Unsampled"}})";
  return frame(R"({"Request":{)" + context + R"(,"id":)" + std::to_string(id) + R"(,"message":)" +
               message + "}}");
}

std::uint16_t free_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

int dial(std::uint16_t port, bool blocking) {
  const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
  if (socket < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(socket);
    return -1;
  }
  if (!blocking) ::fcntl(socket, F_SETFL, O_NONBLOCK);
  return socket;
}

void raise_descriptor_limit() {
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  files.rlim_cur = files.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &files);
}

ServerProcess::ServerProcess(Options options) {
  std::vector<std::string> arguments = options.command;
  const auto add = [&](std::initializer_list<std::string> more) {
    arguments.insert(arguments.end(), more);
  };
  add({"--service", options.auth && options.chat ? "both" : options.auth ? "auth" : "chat"});
  if (options.auth) {
    auth_port_ = free_port();
    add({"--auth-port", std::to_string(auth_port_)});
  }
  if (options.chat) {
    do {
      chat_port_ = free_port();
    } while (chat_port_ == auth_port_);
    add({"--chat-port", std::to_string(chat_port_)});
    if (!options.auth) add({"--auth-server", options.auth_server});
  }
  if (options.in_memory) {
    add({"--in-memory"});
  } else {
    std::string folder = (std::filesystem::temp_directory_path() / "vesper-load-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
      std::fprintf(stderr, "cannot make a data folder\n");
      std::exit(1);
    }
    data_folder_ = folder;
    add({"--data-dir", folder});
  }

  int log_pipe[2];
  if (::pipe(log_pipe) != 0) std::exit(1);
  pid_ = ::fork();
  if (pid_ == 0) {
    rlimit files{1024, 1024};
    ::setrlimit(RLIMIT_NOFILE, &files);
    ::setenv("NO_COLOR", "1", 1);
    ::dup2(log_pipe[1], 1);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(log_pipe[0]);
    ::close(log_pipe[1]);
    std::vector<char*> argv;
    for (auto& argument : arguments)
      argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(log_pipe[1]);
  // The server logs every refused connection: the pipe is drained all the time so that it never
  // blocks on a full one.
  log_reader_ = std::thread([this, from = log_pipe[0]] { read_log(from); });

  for (const std::uint16_t port : {auth_port_, chat_port_}) {
    if (port == 0) continue;
    bool up = false;
    for (int attempt = 0; attempt < 500 && !up; ++attempt) {
      if (const int socket = dial(port, true); socket >= 0) {
        ::close(socket);
        up = true;
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
    if (!up) {
      std::fprintf(stderr, "the server did not start: %s\n", arguments[0].c_str());
      std::exit(1);
    }
  }
}

ServerProcess::~ServerProcess() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  log_reader_.join();  // the pipe's write end closed with the server
  if (data_folder_) {
    std::error_code ignored;
    std::filesystem::remove_all(*data_folder_, ignored);
  }
}

Memory ServerProcess::memory() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  Memory memory;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) memory.resident_mib = std::stod(line.substr(6)) / 1024;
    if (line.starts_with("VmHWM:")) memory.peak_mib = std::stod(line.substr(6)) / 1024;
  }
  return memory;
}

void ServerProcess::read_log(int from) {
  // "... info vesper_devserver::auth: Login code for @name:host: 123456"
  constexpr std::string_view marker = "Login code for ";
  // The whole log, for a look at what the server did, when VESPER_LOAD_LOG names a file.
  std::ofstream copy;
  if (const char* path = std::getenv("VESPER_LOAD_LOG")) copy.open(path);
  std::string pending;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(from, buffer, sizeof buffer);
    if (got <= 0) break;
    if (copy.is_open()) copy.write(buffer, got);
    pending.append(buffer, static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string_view line(pending.data() + start, end - start);
      const auto at = line.find(marker);
      const auto last_colon = line.rfind(": ");
      if (at == std::string_view::npos || last_colon <= at) continue;
      const auto name = line.substr(at + marker.size(), last_colon - at - marker.size());
      const auto digits = line.substr(last_colon + 2);
      std::uint32_t code = 0;
      std::from_chars(digits.data(), digits.data() + digits.size(), code);
      {
        std::lock_guard lock(codes_mutex_);
        codes_[std::string(name)] = code;
      }
      code_arrived_.notify_all();
    }
    pending.erase(0, start);
  }
  ::close(from);
}

std::optional<std::uint32_t> ServerProcess::login_code(const std::string& username,
                                                       std::chrono::seconds bound) {
  std::unique_lock lock(codes_mutex_);
  if (!code_arrived_.wait_for(lock, bound, [&] { return codes_.contains(username); })) {
    return std::nullopt;
  }
  return codes_.at(username);
}

}  // namespace vesper::bench
