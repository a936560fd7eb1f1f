// Resident memory signed out: Vesper shown in a private X display (Xvfb) with an empty home, its
// resident set read once the window is up and the first frames are drawn, against another build
// of Vesper given on the command line (the one before a change), started in turns with it.
//
// Run: bench_memory OTHER_VESPER [runs per program, default 5]

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "virtual_display.hpp"

namespace {

using vesper::shell::testing::ChildProcess;
using vesper::shell::testing::run_program;
using vesper::shell::testing::VirtualDisplay;

constexpr auto patience = std::chrono::seconds(30);
// After the window shows: the first frames are drawn and the fonts settled.
constexpr auto settle = std::chrono::seconds(2);

std::optional<long> resident_kib(int pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
  }
  return std::nullopt;
}

std::optional<long> measure_once(const std::string& program, const std::string& display,
                                 const std::filesystem::path& home) {
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  const std::map<std::string, std::string> environment{
      {"PATH", "/usr/bin:/bin"},
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"DISPLAY", display},
  };
  ChildProcess process = ChildProcess::spawn({program}, {environment, -1, -1, {}});
  const auto shown =
      run_program({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--name", "^Vesper$"},
                  {{"PATH", "/usr/bin:/bin"}, {"DISPLAY", display}}, patience);
  std::optional<long> resident;
  if (shown) {
    std::this_thread::sleep_for(settle);
    resident = resident_kib(process.pid());
  }
  process.kill();
  process.wait(patience);
  return resident;
}

long median(std::vector<long> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    fmt::print(stderr, "usage: bench_memory OTHER_VESPER [runs]\n");
    return 2;
  }
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  auto display = VirtualDisplay::start();
  if (!display) {
    fmt::print(stderr, "Xvfb did not start\n");
    return 1;
  }
  const std::filesystem::path home =
      std::filesystem::temp_directory_path() / fmt::format("bench_memory_{}", ::getpid());
  struct Program {
    const char* name;
    std::string path;
    std::vector<long> resident;
  };
  Program programs[] = {{"other build", argv[1], {}}, {"this build", VESPER_PROGRAM, {}}};
  for (int run = 0; run < runs; ++run) {
    for (Program& program : programs) {
      const auto resident = measure_once(program.path, display->name(), home);
      if (!resident) {
        fmt::print(stderr, "{} showed no window within {} s\n", program.name, patience.count());
        return 1;
      }
      program.resident.push_back(*resident);
    }
  }
  std::filesystem::remove_all(home);
  for (const Program& program : programs) {
    fmt::print("{:<12} resident signed out: median {:7.1f} MiB over {} starts ({})\n", program.name,
               median(program.resident) / 1024.0, program.resident.size(), program.path);
  }
  const double ratio =
      static_cast<double>(median(programs[1].resident)) / median(programs[0].resident);
  fmt::print("resident memory signed out, this build / other build: {:.2f} (goal <= 1.30: {})\n",
             ratio, ratio <= 1.3 ? "met" : "missed");
  return 0;
}
