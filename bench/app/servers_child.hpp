#pragma once
// The client-core benchmarks run their servers in a child process, so that the servers' work
// never counts as the client's: the child writes a few lines of set-up (addresses, tokens) to a
// pipe once its servers answer, and keeps the pipe open while it serves.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace vesper::bench {

class ServersChild {
 public:
  // Forks a child that runs `serve(write_end)` (which never returns) with its standard output
  // silenced, and waits for its first `line_count` lines; fewer come back if it fails first.
  template <class Serve>
  ServersChild(Serve serve, std::size_t line_count) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      std::freopen("/dev/null", "w", stdout);
      serve(ready[1]);
      std::_Exit(2);  // never back into the parent's code
    }
    ::close(ready[1]);
    read_end_ = ready[0];
    std::string text;
    char buffer[4096];
    while (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) < line_count) {
      const ssize_t got = ::read(ready[0], buffer, sizeof buffer);
      if (got <= 0) break;
      text.append(buffer, static_cast<std::size_t>(got));
    }
    std::istringstream stream(text);
    for (std::string line; lines_.size() < line_count && std::getline(stream, line);)
      lines_.push_back(std::move(line));
  }
  ServersChild(const ServersChild&) = delete;
  ServersChild& operator=(const ServersChild&) = delete;
  ~ServersChild() {
    if (read_end_ >= 0) ::close(read_end_);
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }

  // The set-up lines, or empty ones for those it never wrote.
  std::string line(std::size_t index) const {
    return index < lines_.size() ? lines_[index] : std::string();
  }

 private:
  pid_t pid_ = -1;
  int read_end_ = -1;  // open while the child serves, as its write end is
  std::vector<std::string> lines_;
};

}  // namespace vesper::bench
