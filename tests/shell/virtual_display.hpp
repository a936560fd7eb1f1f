#pragma once
// A private X server (Xvfb) for the tests that open the real window, on a display number it picks
// itself, and the window manager's part of closing a window.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "child_process.hpp"

namespace vesper::shell::testing {

class VirtualDisplay {
 public:
  // Absent when Xvfb is not installed or does not come up. `screen`: its size and depth, as Xvfb
  // takes them.
  static std::unique_ptr<VirtualDisplay> start(const std::string& screen = "1280x800x24");
  ~VirtualDisplay();

  const std::string& name() const { return name_; }  // for DISPLAY, such as ":3"

 private:
  VirtualDisplay(ChildProcess server, std::string name)
      : server_(std::move(server)), name_(std::move(name)) {}
  ChildProcess server_;
  std::string name_;
};

// The first of the programs the real-window tests need (Xvfb, xdotool, ImageMagick's import) that
// is not installed; absent when all are.
std::optional<std::string> missing_window_tool();

// Under AddressSanitizer, preloads Mesa's software OpenGL driver for a program about to be started
// in the virtual display: the driver keeps a block in one of its globals and is unloaded when the
// window system shuts down, after which LeakSanitizer would count the block as lost. Preloaded, it
// stays for the whole run. Does nothing in other builds.
void keep_opengl_driver_loaded(std::map<std::string, std::string>& environment);

// Sets the resource desktops use for the screen's resolution (Xft.dpi), from which programs
// started afterwards take their content scale: 96 is a scale of 1.
bool set_screen_dpi(const std::string& display, int dpi);

// Takes the keyboard focus from every window, as switching to another program does.
bool take_focus_away(const std::string& display);

// Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW).
bool request_close(const std::string& display, unsigned long window);

// The smallest size the window asks the window manager to allow (WM_NORMAL_HINTS).
std::optional<std::pair<int, int>> minimum_size(const std::string& display, unsigned long window);

// The first `count` values of a window property of type CARDINAL, such as _NET_WM_ICON.
std::vector<unsigned long> cardinal_property(const std::string& display, unsigned long window,
                                             const char* name, long count);

// The window's WM_CLASS: the instance name and the class name, by which docks and launchers match
// it with its desktop entry (StartupWMClass).
std::optional<std::pair<std::string, std::string>> window_class(const std::string& display,
                                                                unsigned long window);

// A program's first frame on the screen, as a watcher of the display's top-level windows sees it.
struct FirstFrame {
  std::chrono::steady_clock::time_point shown;  // when the frame was first seen
  unsigned long middle_pixel = 0;               // 0xRRGGBB
};

// Watches a display for the next top-level window to be mapped; made before the program that maps
// it is started, so that the window cannot be missed.
class FirstFrameWatch {
 public:
  // Absent when the display cannot be opened.
  static std::unique_ptr<FirstFrameWatch> open(const std::string& display);
  ~FirstFrameWatch();
  FirstFrameWatch(const FirstFrameWatch&) = delete;
  FirstFrameWatch& operator=(const FirstFrameWatch&) = delete;

  // Waits for the window to be mapped, then for the pixel in its middle to be no longer the black
  // of the empty screen behind it: its first frame has been drawn. Absent at `give_up`.
  std::optional<FirstFrame> wait(std::chrono::steady_clock::time_point give_up);

 private:
  explicit FirstFrameWatch(void* display) : display_(display) {}
  void* display_;  // an Xlib Display, kept out of this header
};

}  // namespace vesper::shell::testing
