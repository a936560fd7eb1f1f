#pragma once
// Programs the window tests start: spawned with an environment of the test's choosing, their
// output collected by a thread, their end awaited with a bound.

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vesper::shell::testing {

// The full path of `name` found on PATH, or absent.
std::optional<std::string> find_program(const std::string& name);

// Everything read from a file descriptor until it reports end of file or an error.
class OutputCollector {
 public:
  explicit OutputCollector(int descriptor);  // takes ownership
  OutputCollector(const OutputCollector&) = delete;
  OutputCollector& operator=(const OutputCollector&) = delete;
  ~OutputCollector();

  std::string text() const;
  // Waits until the text holds `needle`; false if the bound passes first.
  bool wait_for(const std::string& needle, std::chrono::milliseconds bound) const;
  // Waits until the writers have closed their end.
  void finish();

 private:
  int descriptor_;
  mutable std::mutex mutex_;
  std::string text_;
  std::thread reader_;
};

struct SpawnOptions {
  std::map<std::string, std::string> environment;  // the child's whole environment
  int stdout_descriptor = -1;                      // -1: /dev/null
  int stderr_descriptor = -1;
  std::vector<std::pair<int, int>> extra_descriptors;  // (descriptor here, number in the child)
};

class ChildProcess {
 public:
  static ChildProcess spawn(const std::vector<std::string>& arguments, const SpawnOptions& options);
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ~ChildProcess();  // kills and reaps the child if it still runs

  // The exit code once the child has ended, or absent if the bound passes first. A child killed
  // by a signal reports 128 + the signal's number.
  std::optional<int> wait(std::chrono::milliseconds bound);
  void kill();       // SIGKILL
  void terminate();  // SIGTERM, for programs that clean up after themselves
  pid_t pid() const { return pid_; }

 private:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;
  std::optional<int> exit_code_;
};

// A pipe or a pseudo-terminal: the end the test reads, the end the child writes.
struct Channel {
  int read_end;
  int write_end;
};
Channel make_pipe();
Channel make_terminal();

// Reads from `descriptor` until what was read holds `lines` line ends, the writer closes it, or
// `give_up` passes; returns what was read.
std::string read_lines(int descriptor, std::size_t lines,
                       std::chrono::steady_clock::time_point give_up);

// Runs a short helper program and returns its standard output, or absent if it failed or did
// not end within the bound.
std::optional<std::string> run_program(const std::vector<std::string>& arguments,
                                       const std::map<std::string, std::string>& environment,
                                       std::chrono::milliseconds bound);

}  // namespace vesper::shell::testing
