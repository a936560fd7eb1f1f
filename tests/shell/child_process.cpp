/*
 * Starts helper programs with chosen descriptors and a chosen environment, gathers what they write
 * and waits for their end within a bound. A Channel supplies two ends: spawn copies the write end
 * into the child, and an OutputCollector takes over the read end and fills its text from a thread.
 * The caller must close its own copy of the write end, or the reader never sees the end of the
 * output and finish() blocks. run_program shows the whole sequence: channel, spawn, close,
 * collect, wait, finish.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace vesper::shell::testing {
namespace {

// Keeps the descriptor from leaking into spawned programs; the copies that spawn makes with dup2
// do not carry the flag. The old flags are read first so that others stay set.
void set_close_on_exec(int descriptor) {
  ::fcntl(descriptor, F_SETFD, ::fcntl(descriptor, F_GETFD) | FD_CLOEXEC);
}

}  // namespace

std::optional<std::string> find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The comparison includes the size so that an empty last entry is still tried: for "/a:" the
  // second round starts at 3, the size, and looks for the bare name in the current folder. An
  // empty PATH works the same way.
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::filesystem::path candidate =
        std::filesystem::path(folders.substr(start, end - start)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
    start = end + 1;
  }
  return std::nullopt;
}

OutputCollector::OutputCollector(int descriptor) : descriptor_(descriptor) {
  // Started in the constructor's body, when the mutex and the text the thread uses already exist.
  reader_ = std::thread([this] {
    char buffer[4096];
    for (;;) {
      const ssize_t count = ::read(descriptor_, buffer, sizeof buffer);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;  // a terminal reports EIO once its last writer is gone
      // Locked only once read has returned, so text() never has to wait for the child to write
      // something.
      std::lock_guard lock(mutex_);
      text_.append(buffer, static_cast<std::size_t>(count));
    }
  });
}

OutputCollector::~OutputCollector() {
  // The thread must have ended before the descriptor is closed, or it could read from a number
  // that has since been reused.
  finish();
  ::close(descriptor_);
}

void OutputCollector::finish() {
  // A second call does nothing, so the destructor may follow an explicit finish().
  if (reader_.joinable()) reader_.join();
}

std::string OutputCollector::text() const {
  std::lock_guard lock(mutex_);
  return text_;
}

bool OutputCollector::wait_for(const std::string& needle, std::chrono::milliseconds bound) const {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < deadline) {
    if (text().find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // One last look, for text that came during the final sleep; it also gives a bound of zero a
  // single check.
  return text().find(needle) != std::string::npos;
}

// The first argument must be the program's path, since posix_spawn does not search PATH;
// find_program supplies one.
ChildProcess ChildProcess::spawn(const std::vector<std::string>& arguments,
                                 const SpawnOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order they are added. A negative source stands for
  // /dev/null here, for the extra descriptors as well.
  auto route = [&](int from, int to) {
    if (from >= 0) {
      posix_spawn_file_actions_adddup2(&actions, from, to);
    } else {
      posix_spawn_file_actions_addopen(&actions, to, "/dev/null", O_WRONLY, 0);
    }
  };
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  route(options.stdout_descriptor, STDOUT_FILENO);
  route(options.stderr_descriptor, STDERR_FILENO);
  for (const auto& [here, there] : options.extra_descriptors)
    route(here, there);

  std::vector<char*> argv;
  for (const auto& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> variables;
  for (const auto& [name, value] : options.environment)
    variables.push_back(name + "=" + value);
  // The pointers are taken only after variables is complete, because a push_back that reallocates
  // would move the strings they point into.
  std::vector<char*> envp;
  for (auto& variable : variables)
    envp.push_back(variable.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  // Released before the result is looked at, so a failed start frees it too.
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + arguments[0]);
  return ChildProcess(pid);
}

// The source is left with -1, which turns its kill, wait and destructor into no-ops; just one
// object is responsible for the child.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), exit_code_(other.exit_code_) {}

ChildProcess::~ChildProcess() {
  if (pid_ > 0 && !exit_code_) {
    kill();
    wait(std::chrono::seconds(10));
  }
}

std::optional<int> ChildProcess::wait(std::chrono::milliseconds bound) {
  // A child can be reaped only once, so the stored code answers each later call.
  if (exit_code_ || pid_ <= 0) return exit_code_;
  const auto deadline = std::chrono::steady_clock::now() + bound;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A child ended by SIGKILL, signal 9, reports 137.
      exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return exit_code_;
    }
    // The deadline is checked after waitpid, so even a zero bound notices a child that has already
    // ended.
    if (done < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void ChildProcess::kill() {
  // Once the child is reaped, its number may belong to another process, so no signal is sent after
  // that.
  if (pid_ > 0 && !exit_code_) ::kill(pid_, SIGKILL);
}

void ChildProcess::terminate() {
  if (pid_ > 0 && !exit_code_) ::kill(pid_, SIGTERM);
}

Channel make_pipe() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  return {ends[0], ends[1]};
}

std::string read_lines(int descriptor, std::size_t lines,
                       std::chrono::steady_clock::time_point give_up) {
  std::string text;
  // Whole chunks are appended, so the result may hold more than the lines asked for, or fewer when
  // time ran out.
  while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < lines &&
         std::chrono::steady_clock::now() < give_up) {
    pollfd waiting{descriptor, POLLIN, 0};
    // Waits at most 100 ms at a time, so give_up is looked at regularly even when nothing arrives.
    if (::poll(&waiting, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text;
}

Channel make_terminal() {
  int controller = -1, terminal = -1;
  if (::openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0) {
    throw std::runtime_error("openpty failed");
  }
  set_close_on_exec(controller);
  set_close_on_exec(terminal);
  return {controller, terminal};
}

std::optional<std::string> run_program(const std::vector<std::string>& arguments,
                                       const std::map<std::string, std::string>& environment,
                                       std::chrono::milliseconds bound) {
  const Channel output = make_pipe();
  auto child = ChildProcess::spawn(arguments, {environment, output.write_end, -1, {}});
  ::close(output.write_end);
  // Reading starts before the wait: a child that writes more than the pipe holds would otherwise
  // block and never end.
  OutputCollector collector(output.read_end);
  const auto code = child.wait(bound);
  if (!code) {
    // Ending the child also closes its end of the pipe, which the finish() below depends on.
    child.kill();
    child.wait(std::chrono::seconds(5));
  }
  collector.finish();
  // An absent code also compares unequal to 0, so this covers a child that ran out of time as well
  // as one that failed.
  if (code != 0) return std::nullopt;
  return collector.text();
}

}  // namespace vesper::shell::testing
