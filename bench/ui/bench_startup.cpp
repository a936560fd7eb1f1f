// Start to window: how long Vesper takes from being started to showing its first frame, against the
// bare GLFW + OpenGL 3 example of the same Dear ImGui build, both in one private X display (Xvfb)
// and taken in turns, so that both see the same machine.
//
// "Shown" is the first moment the window is mapped and its middle pixel is no longer the black of
// the empty screen behind it: the first frame has been drawn.
//
// Run: bench_startup [runs per program, default 15] [another build of Vesper ...]
//
// Further programs (an older build, say) are started in the same turns, so that a change is
// measured against what it replaces on the same machine at the same moment.

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "start_figures.hpp"
#include "virtual_display.hpp"

namespace {

using vesper::bench::load_average;
using vesper::bench::quantile;
using vesper::shell::testing::ChildProcess;
using vesper::shell::testing::FirstFrameWatch;
using vesper::shell::testing::VirtualDisplay;
using clock_type = std::chrono::steady_clock;

constexpr auto patience = std::chrono::seconds(30);

// Each start gets a fresh home (no stored state) but shares Mesa's shader cache with the others,
// as a user's starts do: it lives beside the home, not in it.
std::optional<double> start_once(const std::string& program, const std::string& display_name,
                                 const std::filesystem::path& home,
                                 const std::filesystem::path& shader_cache) {
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  const auto watch = FirstFrameWatch::open(display_name);
  if (!watch) return std::nullopt;
  const std::map<std::string, std::string> environment{
      {"PATH", "/usr/bin:/bin"},
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"DISPLAY", display_name},
      {"MESA_SHADER_CACHE_DIR", shader_cache.string()},
  };
  const auto started = clock_type::now();
  ChildProcess process = ChildProcess::spawn({program}, {environment, -1, -1, {}});
  const auto shown = watch->wait(started + patience);
  process.kill();
  process.wait(patience);
  if (!shown) return std::nullopt;
  return std::chrono::duration<double, std::milli>(shown->shown - started).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;
  auto display = VirtualDisplay::start();
  if (!display) {
    fmt::print(stderr, "Xvfb did not start\n");
    return 1;
  }
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / fmt::format("bench_startup_{}", ::getpid());
  const std::filesystem::path shader_cache =
      std::filesystem::temp_directory_path() / fmt::format("bench_startup_{}_shaders", ::getpid());
  struct Program {
    std::string name;
    std::string path;
    std::vector<double> times;
  };
  std::vector<Program> programs = {{"bare Dear ImGui window", BARE_WINDOW_PROGRAM, {}},
                                   {"Vesper", VESPER_PROGRAM, {}}};
  for (int i = 2; i < argc; ++i)
    programs.push_back({argv[i], argv[i], {}});
  fmt::print("load average before: {}\n", load_average());
  // One start of each, not counted: the page cache and the shader cache warm up.
  for (Program& program : programs)
    start_once(program.path, display->name(), home, shader_cache);
  for (int run = 0; run < runs; ++run) {
    for (Program& program : programs) {
      const auto took = start_once(program.path, display->name(), home, shader_cache);
      if (!took) {
        fmt::print(stderr, "{} showed no window within {} s\n", program.name, patience.count());
        return 1;
      }
      program.times.push_back(*took);
    }
  }
  std::filesystem::remove_all(home);
  std::filesystem::remove_all(shader_cache);
  fmt::print("load average after:  {}\n", load_average());
  for (Program& program : programs) {
    std::sort(program.times.begin(), program.times.end());
    fmt::print(
        "{:<24} median {:7.1f} ms, quartiles {:7.1f} to {:7.1f} ms, best {:7.1f} ms over {} "
        "starts\n",
        program.name, quantile(program.times, 0.5), quantile(program.times, 0.25),
        quantile(program.times, 0.75), program.times.front(), program.times.size());
  }
  constexpr double goal = 1.3;
  const double bare = quantile(programs[0].times, 0.5);
  for (std::size_t i = 1; i < programs.size(); ++i) {
    const double ratio = quantile(programs[i].times, 0.5) / bare;
    fmt::print("start to window, {} / bare window: {:.2f} (goal <= {}: {})\n", programs[i].name,
               ratio, goal, ratio <= goal ? "met" : "missed");
  }
  return 0;
}
