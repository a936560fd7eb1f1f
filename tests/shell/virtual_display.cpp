/*
 * Runs a private Xvfb server and acts on it as an outside X client, so tests can steer and inspect
 * a window owned by another process. The functions that take a display name share no state: each
 * opens its own Xlib connection, makes its request and disconnects, with false or an empty result
 * when the connection fails. A first-frame watch instead holds one connection from opening to
 * destruction, because its event subscription lasts only that long. The server must outlive these
 * calls, and the screen resolution has to be set before the program that reads it starts.
 */
#include "virtual_display.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace vesper::shell::testing {

std::unique_ptr<VirtualDisplay> VirtualDisplay::start(const std::string& screen) {
  const auto xvfb = find_program("Xvfb");
  if (!xvfb) return nullptr;
  // Xvfb writes the display number it chose to this pipe once it accepts connections.
  const Channel ready = make_pipe();
  // The pipe's write end becomes descriptor 3 in the child, the number given to -displayfd; the
  // two must agree.
  auto server = ChildProcess::spawn(
      // Without -noreset the server starts afresh whenever its last client leaves, which would
      // drop the root window's resources between a test setting them and the program reading them.
      {*xvfb, "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp", "-noreset"},
      {{{"PATH", "/usr/bin:/bin"}}, -1, -1, {{ready.write_end, 3}}});
  ::close(ready.write_end);

  // The parent's write end is closed by now, so if Xvfb exits early the pipe reaches end of file
  // instead of staying open through our own copy.
  std::string number =
      read_lines(ready.read_end, 1, std::chrono::steady_clock::now() + std::chrono::seconds(20));
  ::close(ready.read_end);
  // Only a complete line counts: without the newline the text may be empty or just the first
  // digits of a number.
  if (number.find('\n') == std::string::npos) return nullptr;
  // For example, "7\n" becomes "7" and the display is named ":7".
  number.erase(number.find('\n'));
  return std::unique_ptr<VirtualDisplay>(new VirtualDisplay(std::move(server), ":" + number));
}

VirtualDisplay::~VirtualDisplay() {
  // Asked politely, Xvfb removes its lock file and socket, so the display number is free again.
  server_.terminate();
  if (!server_.wait(std::chrono::seconds(10))) server_.kill();
}

std::optional<std::string> missing_window_tool() {
  for (const char* tool : {"Xvfb", "xdotool", "import"}) {
    if (!find_program(tool)) return tool;
  }
  return std::nullopt;
}

bool set_screen_dpi(const std::string& display_name, int dpi) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  const std::string resources = "Xft.dpi:\t" + std::to_string(dpi) + "\n";
  // Format 8 makes the length a count of bytes. Replacing the property discards any other
  // resources the root window held.
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(resources.data()),
                  static_cast<int>(resources.size()));
  // Waits until the server has handled the change, so a program started after the return finds it.
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

bool take_focus_away(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  // With the focus set to None the server discards key presses until some window is given the
  // focus again.
  XSetInputFocus(display, None, RevertToNone, CurrentTime);
  XSync(display, False);
  XCloseDisplay(display);
  return true;
}

bool request_close(const std::string& display_name, unsigned long window) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  // A true result means the request was sent, not that the window has closed.
  const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
  XFlush(display);
  XCloseDisplay(display);
  return sent;
}

std::optional<std::pair<int, int>> minimum_size(const std::string& display_name,
                                                unsigned long window) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return std::nullopt;
  XSizeHints hints{};
  long supplied = 0;
  std::optional<std::pair<int, int>> size;
  // The minimum fields mean something only when the PMinSize flag is set; a window with other
  // hints but no minimum yields an empty result.
  if (XGetWMNormalHints(display, window, &hints, &supplied) != 0 && (hints.flags & PMinSize)) {
    size = std::pair(hints.min_width, hints.min_height);
  }
  XCloseDisplay(display);
  return size;
}

std::vector<unsigned long> cardinal_property(const std::string& display_name, unsigned long window,
                                             const char* name, long count) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return {};
  Atom type = None;
  int format = 0;
  unsigned long items = 0, left = 0;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  // The length is counted in 32-bit units, so a count of 2 on an icon property reads just its
  // width and height. The call also succeeds for a missing property or one of another type, hence
  // the checks on what came back.
  if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, count, False,
                         XA_CARDINAL, &type, &format, &items, &left, &data) == Success &&
      type == XA_CARDINAL && format == 32) {
    // Xlib hands 32-bit properties over as longs.
    const auto* longs = reinterpret_cast<const unsigned long*>(data);
    values.assign(longs, longs + items);
  }
  if (data != nullptr) XFree(data);
  XCloseDisplay(display);
  return values;
}

std::optional<std::pair<std::string, std::string>> window_class(const std::string& display_name,
                                                                unsigned long window) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return std::nullopt;
  XClassHint hint{};
  std::optional<std::pair<std::string, std::string>> names;
  // Xlib allocates both strings, so they are copied before being freed.
  if (XGetClassHint(display, window, &hint) != 0) {
    names.emplace(hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : "");
    XFree(hint.res_name);
    XFree(hint.res_class);
  }
  XCloseDisplay(display);
  return names;
}

std::unique_ptr<FirstFrameWatch> FirstFrameWatch::open(const std::string& display_name) {
  Display* display = XOpenDisplay(display_name.c_str());
  if (display == nullptr) return nullptr;
  // On the root window this mask reports the mapping of its direct children. The sync puts the
  // subscription in force before the watch is handed out.
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  XSync(display, False);
  return std::unique_ptr<FirstFrameWatch>(new FirstFrameWatch(display));
}

FirstFrameWatch::~FirstFrameWatch() {
  XCloseDisplay(static_cast<Display*>(display_));
}

std::optional<FirstFrame> FirstFrameWatch::wait(std::chrono::steady_clock::time_point give_up) {
  using clock = std::chrono::steady_clock;
  Display* display = static_cast<Display*>(display_);
  const Window root = DefaultRootWindow(display);
  Window mapped = 0;
  while (mapped == 0) {
    // The queue is emptied before polling, since events Xlib has already read no longer make the
    // socket readable.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == MapNotify && event.xmap.event == root) mapped = event.xmap.window;
    }
    if (mapped != 0) break;
    if (clock::now() >= give_up) return std::nullopt;
    // The timeout of 100 ms bounds how late the deadline is noticed when no event arrives.
    pollfd descriptor{ConnectionNumber(display), POLLIN, 0};
    ::poll(&descriptor, 1, 100);
  }
  // Both phases share one deadline. Drawing sends this connection no event, so the middle pixel is
  // sampled about every millisecond, at (360, 250) for a 720x500 window.
  while (clock::now() < give_up) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, mapped, &attributes) != 0 && attributes.width > 0) {
      XImage* image = XGetImage(display, mapped, attributes.width / 2, attributes.height / 2, 1, 1,
                                AllPlanes, ZPixmap);
      if (image != nullptr) {
        // Keeps the 24 colour bits. A frame whose middle is pure black looks like no frame, and
        // sampling goes on.
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        if (pixel != 0) return FirstFrame{clock::now(), pixel};
      }
    }
    ::poll(nullptr, 0, 1);
  }
  return std::nullopt;
}

void keep_opengl_driver_loaded([[maybe_unused]] std::map<std::string, std::string>& environment) {
#if defined(__SANITIZE_ADDRESS__)
  for (const char* folder :
       {"/usr/lib/x86_64-linux-gnu", "/usr/lib/aarch64-linux-gnu", "/usr/lib64", "/usr/lib"}) {
    const std::string driver = std::string(folder) + "/dri/swrast_dri.so";
    if (!std::filesystem::exists(driver)) continue;
    // The first folder that has the driver wins, and any LD_PRELOAD already in the map is
    // replaced.
    environment["LD_PRELOAD"] = driver;
    // The sanitizer's runtime would refuse a library loaded before it.
    auto& options = environment["ASAN_OPTIONS"];
    // Options are separated by colons, so "detect_leaks=1" becomes
    // "detect_leaks=1:verify_asan_link_order=0" and the caller's settings survive.
    options += options.empty() ? "verify_asan_link_order=0" : ":verify_asan_link_order=0";
    return;
  }
#endif
}

}  // namespace vesper::shell::testing
