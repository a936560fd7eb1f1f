#pragma once
// The native window: one GLFW window with an OpenGL 3 context and Dear ImGui on top, its event
// loop, and the per-application store it loads at start and saves every 30 seconds and at close.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "src/app/key_value_store.hpp"
#include "src/shell/icon.hpp"
#include "src/ui/context.hpp"

namespace vesper::shell {

// Sizes in logical points; the shell multiplies them by the display's scale.
struct WindowOptions {
  int width = 720;
  int height = 500;
  int min_width = 500;
  int min_height = 300;
  // Called once, on a thread of the shell's own while the window is being made. An error leaves
  // the window unshown and is run_native's error.
  std::function<tl::expected<IconImage, std::string>()> icon;
};

// What the application factory gets once the window and its drawing context exist.
struct CreationContext {
  const app::KeyValueStore* store = nullptr;  // null when there is no per-user folder
  // Wakes the event loop for one more frame; safe from any thread and at any time, also after
  // the window has gone (it then does nothing).
  std::function<void()> wake;
  // For an entry of the store the application could not read and will replace when it saves:
  // the shell keeps a copy of the file as it was first. Only for use during the factory's call.
  std::function<void(std::string_view key)> set_aside_store;
};

// The application as the shell drives it.
struct Application {
  // Called between ImGui::NewFrame and Render. The context lives as long as the window; the shell
  // acts on its close request and theme after each frame.
  std::function<void(ui::Context&)> frame;
  std::function<void(app::KeyValueStore&)> save;  // writes the application's entries
};

using ApplicationFactory = std::function<Application(const CreationContext&)>;

struct ShellError {
  std::string message;
};

// Runs the window until it is closed, on the calling thread, which must be the main thread.
// Returns once the final save is done and the window is gone; the application has been dropped.
tl::expected<void, ShellError> run_native(std::string_view application_name, WindowOptions options,
                                          ApplicationFactory factory);

}  // namespace vesper::shell
