// A start from Fast history's message cache with the whole program and a real window: the `vesper`
// program, signed in, against the servers of `bench_history_cache --serve` (the development
// authentication server and two development chat servers on loopback, in memory), started in
// turns for the account whose server's room holds a long history (100 000 messages unless told
// otherwise), all of it in the account's cache, and for the account whose server's room is empty,
// in one private Xvfb display, so that both see the same machine.
//
// Each start has a fresh home folder holding the account's saved login and the "preferences"
// entry with Fast history on, written as the program writes them, and a copy of the account's
// cache folder, filled before the timed starts by the program itself: every start reads the same
// file, whatever its format. Mesa's shader cache is shared by all starts, as a user's is kept.
//
// Timed from just before the process is started until, for the cached account, the program logs
// that the server's view holds every cached message ("Showing N cached messages of the server at
// ..."), and, for the empty account, that its server and room are listed ("Got server data!"),
// and then a frame has reached the screen after that line: the next drawing into the window that
// the X server reports (DAMAGE). Both lines are logged in the frame step, before that frame is
// drawn; once a line is read, a round trip to the X server takes in every drawing it had reported
// before, so the drawing counted is that frame's or a later one's.
//
// Run: bench_history_window [starts per account, default 31] [messages, default 100000]

#include <fmt/format.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bench/processor_flags.hpp"
#include "child_process.hpp"
#include "src/app/history_store.hpp"
#include "src/app/key_value_store.hpp"
#include "src/app/preferences.hpp"
#include "src/app/stored_form.hpp"
#include "src/app/vesper_app.hpp"
#include "src/shell/store_file.hpp"
#include "src/shell/store_location.hpp"
#include "start_figures.hpp"
#include "virtual_display.hpp"

// Last: Xlib's macros (Status, Bool, None) would rename names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>

namespace {

using namespace vesper;
using bench::load_average;
using bench::quantile;
using shell::testing::ChildProcess;
using shell::testing::VirtualDisplay;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr auto patience = std::chrono::seconds(60);
constexpr const char* application_name = "Vesper";

// A log line: one that holds `text`, and `also` after it when given.
struct Mark {
  std::string_view text;
  std::string_view also = {};
};
const Mark cache_read{"The message cache holds "};
const Mark shown{"Showing ", " cached messages of the server"};
const Mark listed{"Got server data! Server: ", "\"general\""};

// An account of bench_history_cache --serve.
struct Login {
  std::string username;
  std::string token;
};

// The servers, in a process of their own; absent when they did not start.
struct Servers {
  ChildProcess process;
  std::string auth_address;
  Login full;
  Login empty;
};

std::optional<Servers> start_servers(std::size_t messages) {
  const auto output = shell::testing::make_pipe();
  auto process = ChildProcess::spawn({HISTORY_SERVERS_PROGRAM, "--serve", std::to_string(messages)},
                                     {{{"PATH", "/usr/bin:/bin"}}, output.write_end, -1, {}});
  ::close(output.write_end);
  // Filling the history takes seconds; the bound is for a server that hangs.
  const std::string text =
      shell::testing::read_lines(output.read_end, 3, Clock::now() + std::chrono::minutes(10));
  ::close(output.read_end);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (lines.size() < 3) return std::nullopt;
  return Servers{
      std::move(process), lines[0], {"@full:127.0.0.1", lines[1]}, {"@empty:127.0.0.1", lines[2]}};
}

struct Account {
  std::string name;  // as printed
  Login login;
  std::size_t messages = 0;  // what its server holds
  fs::path cache;            // the filled cache folder every start copies
  std::vector<double> cache_read_ms, marked_ms, drawn_ms;
};

// One home folder, as the program finds it: its store and cache under the XDG folders. Mesa's
// shader cache is shared, so that every start but the first finds it warm, as a user's does.
struct Home {
  fs::path root;
  fs::path shader_cache;
  fs::path data() const { return root / "data"; }
  fs::path config() const { return root / "config"; }
  fs::path cache() const { return root / "cache"; }
  fs::path cache_folder() const {  // the message cache's, where the program finds it
    return app::default_history_folder(cache().c_str(), root.c_str());
  }
};

std::map<std::string, std::string> environment_of(const Home& home, const std::string& display) {
  return {
      {"PATH", "/usr/bin:/bin"},
      {"HOME", home.root.string()},
      {"XDG_DATA_HOME", home.data().string()},
      {"XDG_CONFIG_HOME", home.config().string()},
      {"XDG_CACHE_HOME", home.cache().string()},
      {"DISPLAY", display},
      {"NO_COLOR", "1"},
      {"MESA_SHADER_CACHE_DIR", home.shader_cache.string()},
  };
}

// The saved login and Fast history on, in the store the program reads at its start.
bool write_store(const Home& home, const std::string& auth_address, const Login& login) {
  const auto environment = environment_of(home, "");
  const auto file = shell::store_file_path(application_name, [&](const char* name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::nullopt : std::optional(found->second);
  });
  if (!file) return false;
  app::KeyValueStore store;
  store.set(app::store_key, app::write_stored_form({login.username, login.token, auth_address}));
  app::Preferences preferences;
  preferences.fast_history = true;
  if (!app::save_preferences(store, preferences)) return false;
  return shell::write_store_file(*file, shell::encode_store(store)).has_value();
}

// A fresh home for one start, with a copy of the account's filled cache when `with_cache`.
std::optional<Home> make_home(const fs::path& root, const std::string& auth_address,
                              const Account& account, bool with_cache) {
  Home home{root, root.parent_path() / "mesa_shader_cache"};
  fs::remove_all(root);
  fs::create_directories(home.config());
  fs::create_directories(home.cache());
  if (!write_store(home, auth_address, account.login)) return std::nullopt;
  if (with_cache) {
    const fs::path folder = home.cache_folder();
    // A copy keeps the folder's and the files' own (private) permissions.
    fs::copy(account.cache, folder, fs::copy_options::recursive);
  }
  return home;
}

// One run of the program: its log lines as they arrive, and every drawing into its window.
class Run {
 public:
  Run(const Home& home, const std::string& display_name)
      : display_(XOpenDisplay(display_name.c_str())) {
    if (display_ == nullptr || !XDamageQueryExtension(display_, &damage_event_, &damage_error_)) {
      return;
    }
    XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
    XSync(display_, False);
    const auto output = shell::testing::make_pipe();
    output_ = output.read_end;
    started_ = Clock::now();
    process_.emplace(ChildProcess::spawn(
        {VESPER_PROGRAM},
        {environment_of(home, display_name), output.write_end, output.write_end, {}}));
    ::close(output.write_end);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;
  ~Run() {
    if (process_) {
      process_->kill();
      process_->wait(patience);
    }
    if (output_ >= 0) ::close(output_);
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  bool ready() const { return process_.has_value(); }

  // Milliseconds from the start until a line holds the mark, with the digits right after its
  // text; absent at the bound or at the end of the output.
  std::optional<std::pair<double, std::string>> wait_for_line(const Mark& mark) {
    for (;;) {
      for (const Line& line : lines_) {
        const std::size_t at = line.text.find(mark.text);
        if (at == std::string::npos) continue;
        const std::size_t after = at + mark.text.size();
        if (!mark.also.empty() && line.text.find(mark.also, after) == std::string::npos) continue;
        const std::size_t digits = line.text.find_first_not_of("0123456789", after);
        return std::pair(line.at_ms, line.text.substr(after, digits - after));
      }
      if (!pump()) return std::nullopt;
    }
  }

  // Milliseconds from the start until the window is next drawn into, after every drawing the X
  // server had reported by now.
  std::optional<double> wait_for_next_frame() {
    XSync(display_, False);
    take_events();
    frames_ = 0;
    while (frames_ == 0) {
      if (!pump()) return std::nullopt;
    }
    return last_frame_ms_;
  }

  // Closes the window as a window manager would, so that the program ends on its own. Its output
  // is taken in meanwhile: a program whose log pipe is full would wait on it for ever.
  bool close() {
    XSync(display_, False);  // the window's mapping may not be taken in yet
    take_events();
    if (window_ == 0 || !shell::testing::request_close(DisplayString(display_), window_)) {
      return false;
    }
    constexpr auto step = std::chrono::milliseconds(50);
    std::optional<int> ended;
    for (const auto give_up = Clock::now() + patience;
         !(ended = process_->wait(step)) && Clock::now() < give_up;) {
      idle(step);
    }
    process_.reset();
    return ended.has_value();
  }

  // Takes in the program's output and window events for `span`, whatever the bound of a start.
  void idle(std::chrono::milliseconds span) {
    for (const auto until = Clock::now() + span; Clock::now() < until;) {
      take_in(std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()));
    }
  }

  const std::string& log() const { return text_; }

 private:
  struct Line {
    double at_ms;
    std::string text;
  };

  double since_start() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - started_).count();
  }

  // Waits for the next output or X event and takes it in; false at the bound or when the output
  // has ended.
  bool pump() {
    return Clock::now() - started_ <= patience && take_in(std::chrono::milliseconds(100));
  }

  // Takes in what output and X events come within `wait`; false once the output has ended (the
  // closed output is then left out of the wait, which still lasts).
  bool take_in(std::chrono::milliseconds wait) {
    take_events();
    pollfd waiting[2] = {{output_, POLLIN, 0}, {ConnectionNumber(display_), POLLIN, 0}};
    if (::poll(waiting, 2, static_cast<int>(wait.count())) < 0) return errno == EINTR;
    if (output_ < 0) return false;
    if (waiting[0].revents != 0) {
      char buffer[65536];
      const ssize_t count = ::read(output_, buffer, sizeof buffer);
      if (count <= 0) {
        ::close(output_);
        output_ = -1;
        return false;
      }
      const double at = since_start();
      partial_.append(buffer, static_cast<std::size_t>(count));
      for (std::size_t end; (end = partial_.find('\n')) != std::string::npos;) {
        lines_.push_back({at, partial_.substr(0, end)});
        text_ += partial_.substr(0, end + 1);
        partial_.erase(0, end + 1);
      }
    }
    take_events();
    return true;
  }

  void take_events() {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapNotify && event.xmap.event == DefaultRootWindow(display_) &&
          window_ == 0) {
        window_ = event.xmap.window;
        // Every rectangle drawn is reported, with nothing to acknowledge.
        XDamageCreate(display_, window_, XDamageReportRawRectangles);
        XFlush(display_);
      } else if (event.type == damage_event_ + XDamageNotify) {
        ++frames_;
        last_frame_ms_ = since_start();
      }
    }
  }

  Display* display_;
  int damage_event_ = 0;
  int damage_error_ = 0;
  int output_ = -1;
  Clock::time_point started_;
  std::optional<ChildProcess> process_;
  Window window_ = 0;
  std::string partial_;
  std::string text_;
  std::vector<Line> lines_;
  int frames_ = 0;
  double last_frame_ms_ = 0;
};

std::optional<std::size_t> number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return static_cast<std::size_t>(std::stoull(text));
}

// The program fills the account's cache from its server: started until the cache it reads at
// the start holds everything the server does, each time closed once the cache files stop growing.
bool fill_cache(Account& account, const fs::path& root, const std::string& auth_address,
                const std::string& display) {
  auto home = make_home(root, auth_address, account, false);
  if (!home) return false;
  for (int attempt = 0; attempt < 5; ++attempt) {
    Run run(*home, display);
    if (!run.ready()) return false;
    const auto read = run.wait_for_line(cache_read);
    if (!read) {
      fmt::print(stderr, "{}: the cache was not read\n{}", account.name, run.log());
      return false;
    }
    if (number(read->second) == account.messages) {
      account.cache = home->cache_folder();
      return run.close();
    }
    if (!run.wait_for_line(listed)) return false;
    std::uintmax_t size = 0;
    for (int steady = 0; steady < 10;) {
      run.idle(std::chrono::milliseconds(200));  // the program writes on its own
      std::uintmax_t now = 0;
      for (const auto& entry : fs::directory_iterator(home->cache_folder()))
        now += entry.file_size();
      steady = now == size ? steady + 1 : 0;
      size = now;
    }
    if (!run.close()) return false;
  }
  fmt::print(stderr, "{}: the cache did not fill\n", account.name);
  return false;
}

bool start_once(Account& account, bool cached, const fs::path& root,
                const std::string& auth_address, const std::string& display) {
  const auto home = make_home(root, auth_address, account, true);
  if (!home) return false;
  Run run(*home, display);
  if (!run.ready()) return false;
  const auto marked = run.wait_for_line(cached ? shown : listed);
  if (!marked || (cached && number(marked->second) != account.messages)) {
    fmt::print(stderr, "{}: the start did not show what was expected\n{}", account.name, run.log());
    return false;
  }
  const auto drawn = run.wait_for_next_frame();
  if (!drawn) {
    fmt::print(stderr, "{}: no frame was drawn after the line\n", account.name);
    return false;
  }
  // Only for the account with a cache is it read before the line; the other's may come after.
  const auto read = run.wait_for_line(cache_read);
  if (!read) return false;
  account.cache_read_ms.push_back(read->first);
  account.marked_ms.push_back(marked->first);
  account.drawn_ms.push_back(*drawn);
  return true;
}

std::string summary(const std::vector<double>& values) {
  return fmt::format("median {:7.1f} ms, quartiles {:7.1f} to {:7.1f} ms", quantile(values, 0.5),
                     quantile(values, 0.25), quantile(values, 0.75));
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 31;
  const std::size_t count = argc > 2 ? static_cast<std::size_t>(std::atol(argv[2])) : 100000;
  const auto servers = start_servers(count);
  if (!servers) {
    fmt::print(stderr, "the servers did not start\n");
    return 1;
  }
  auto display = VirtualDisplay::start();
  if (!display) {
    fmt::print(stderr, "Xvfb did not start\n");
    return 1;
  }
  const fs::path root =
      fs::temp_directory_path() / fmt::format("bench_history_window_{}", ::getpid());
  Account full{"cached history", servers->full, count, {}, {}, {}, {}};
  Account empty{"empty history", servers->empty, 0, {}, {}, {}, {}};
  for (Account* account : {&full, &empty}) {
    const fs::path fill_home = root / (account == &full ? "fill-cached" : "fill-empty");
    if (!fill_cache(*account, fill_home, servers->auth_address, display->name())) {
      return 1;
    }
  }
  fmt::print("processor flags: {}\n", vesper::bench::vector_flags());
  fmt::print("load average before: {}\n", load_average());
  // One start of each, not counted: the page cache and the shader cache warm up.
  const fs::path home = root / "home";
  for (Account* account : {&empty, &full}) {
    if (!start_once(*account, account == &full, home, servers->auth_address, display->name())) {
      return 1;
    }
    account->cache_read_ms.clear();
    account->marked_ms.clear();
    account->drawn_ms.clear();
  }
  for (int run = 0; run < runs; ++run) {
    // In turns, each first every other round.
    for (Account* account :
         run % 2 == 0 ? std::vector{&empty, &full} : std::vector{&full, &empty}) {
      if (!start_once(*account, account == &full, home, servers->auth_address, display->name())) {
        return 1;
      }
    }
  }
  fs::remove_all(root);
  fmt::print("load average after:  {}\n", load_average());
  for (const Account* account : {&full, &empty}) {
    fmt::print("{} ({} messages), {} starts:\n", account->name, account->messages,
               account->drawn_ms.size());
    const char* marked = account == &full ? "all held by the view (logged)" : "listed (logged)";
    fmt::print("  {:<30} {}\n", "cache read (logged)", summary(account->cache_read_ms));
    fmt::print("  {:<30} {}\n", marked, summary(account->marked_ms));
    fmt::print("  {:<30} {}\n", "frame drawn after it", summary(account->drawn_ms));
  }
  constexpr double goal = 1.5;
  const double ratio = quantile(full.drawn_ms, 0.5) / quantile(empty.drawn_ms, 0.5);
  fmt::print("start to all shown, cached / empty: {:.2f} (goal <= {}: {})\n", ratio, goal,
             ratio <= goal ? "met" : "missed");
  return 0;
}
