// Start to window: how long Vesper takes from being started to showing its first frame, against the
// bare GLFW + OpenGL 3 example of the same Dear ImGui build, both in one private X display (Xvfb)
// and taken in turns, so that both see the same machine.
//
// "Shown" is the first moment the window is mapped and its middle pixel is no longer the black of
// the empty screen behind it: the first frame has been drawn.
//
// Run: bench_startup [runs per program, default 15]

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fmt/format.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "virtual_display.hpp"

namespace {

using vesper::shell::testing::ChildProcess;
using vesper::shell::testing::VirtualDisplay;
using clock_type = std::chrono::steady_clock;

constexpr auto patience = std::chrono::seconds(30);

struct DisplayDeleter {
  void operator()(Display* display) const { XCloseDisplay(display); }
};

// Waits for a top-level window to be mapped, then for its middle pixel to change from black.
std::optional<double> shown_after(Display* display, clock_type::time_point started) {
  const Window root = DefaultRootWindow(display);
  const auto give_up = started + patience;
  Window mapped = 0;
  while (mapped == 0) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && event.xmap.event == root) mapped = event.xmap.window;
    }
    if (mapped != 0) break;
    if (clock_type::now() >= give_up) return std::nullopt;
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    ::poll(&descriptor, 1, 100);
  }
  while (clock_type::now() < give_up) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, mapped, &attributes) != 0 && attributes.width > 0) {
      XImage* image = XGetImage(display, mapped, attributes.width / 2, attributes.height / 2, 1, 1,
                                AllPlanes, ZPixmap);
      if (image != nullptr) {
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        if ((pixel & 0xFFFFFF) != 0) {
          return std::chrono::duration<double, std::milli>(clock_type::now() - started).count();
        }
      }
    }
    ::poll(nullptr, 0, 1);
  }
  return std::nullopt;
}

std::optional<double> start_once(const std::string& program, const std::string& display_name,
                                 const std::filesystem::path& home) {
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home);
  std::unique_ptr<Display, DisplayDeleter> display(XOpenDisplay(display_name.c_str()));
  if (!display) return std::nullopt;
  XSelectInput(display.get(), DefaultRootWindow(display.get()), SubstructureNotifyMask);
  XSync(display.get(), False);
  const std::map<std::string, std::string> environment{
      {"PATH", "/usr/bin:/bin"},
      {"HOME", home.string()},
      {"XDG_DATA_HOME", (home / "data").string()},
      {"XDG_CONFIG_HOME", (home / "config").string()},
      {"DISPLAY", display_name},
  };
  const auto started = clock_type::now();
  ChildProcess process = ChildProcess::spawn({program}, {environment, -1, -1, {}});
  const auto took = shown_after(display.get(), started);
  process.kill();
  process.wait(patience);
  return took;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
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
  struct Program {
    const char* name;
    std::string path;
    std::vector<double> times;
  };
  Program programs[] = {{"bare Dear ImGui window", BARE_WINDOW_PROGRAM, {}},
                        {"Vesper", VESPER_PROGRAM, {}}};
  // One start of each, not counted: the page cache and the shader cache warm up.
  for (Program& program : programs)
    start_once(program.path, display->name(), home);
  for (int run = 0; run < runs; ++run) {
    for (Program& program : programs) {
      const auto took = start_once(program.path, display->name(), home);
      if (!took) {
        fmt::print(stderr, "{} showed no window within {} s\n", program.name, patience.count());
        return 1;
      }
      program.times.push_back(*took);
    }
  }
  std::filesystem::remove_all(home);
  for (const Program& program : programs) {
    fmt::print("{:<24} median {:7.1f} ms, best {:7.1f} ms over {} starts\n", program.name,
               median(program.times), *std::min_element(program.times.begin(), program.times.end()),
               program.times.size());
  }
  const double ratio = median(programs[1].times) / median(programs[0].times);
  fmt::print("start to window, Vesper / bare window: {:.2f} (goal <= 1.46: {})\n", ratio,
             ratio <= 1.46 ? "met" : "missed");
  return 0;
}
