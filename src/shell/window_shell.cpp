#include "src/shell/window_shell.hpp"

#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "shared/log.hpp"
#include "src/shell/event_loop_waker.hpp"
#include "src/shell/input_pacing.hpp"
#include "src/shell/start_preparation.hpp"
#include "src/shell/store_keeper.hpp"
#include "src/shell/system_theme.hpp"
#include "src/shell/theme.hpp"
#include "src/shell/window_geometry.hpp"
#include "src/ui/fonts.hpp"

namespace vesper::shell {
namespace {

const char* const log_target = "vesper_client::shell";
const char* const window_key = "window";
const char* const imgui_key = "imgui";
const char* const theme_key = "theme";

constexpr auto save_interval = std::chrono::seconds(30);
// Dear ImGui settles hover states and layout one or two frames after the input that changed them.
constexpr int settle_frames = 2;

template <class Cleanup>
class ScopeExit {
 public:
  explicit ScopeExit(Cleanup cleanup) : cleanup_(std::move(cleanup)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() { cleanup_(); }

 private:
  Cleanup cleanup_;
};

tl::unexpected<ShellError> glfw_failure(std::string what) {
  const char* description = nullptr;
  if (glfwGetError(&description) != GLFW_NO_ERROR && description != nullptr) {
    what += ": ";
    what += description;
  }
  return tl::unexpected(ShellError{std::move(what)});
}

void log_glfw_error(int code, const char* description) {
  log::get(log_target)->error("GLFW error {:#x}: {}", code, description ? description : "");
}

// How many pixels make one logical point. macOS already measures windows in points.
float display_scale() {
#ifdef __APPLE__
  return 1.0f;
#else
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (monitor == nullptr) return 1.0f;
  float x = 1.0f, y = 1.0f;
  glfwGetMonitorContentScale(monitor, &x, &y);
  return x > 0.0f ? x : 1.0f;
#endif
}

int to_pixels(int points, float scale) {
  return static_cast<int>(std::lround(points * scale));
}

// A stored position is used only while some monitor still shows it: a display that has since been
// unplugged must not leave the window out of sight.
bool position_visible(int x, int y) {
  int count = 0;
  GLFWmonitor** monitors = glfwGetMonitors(&count);
  for (int i = 0; i < count; ++i) {
    int left = 0, top = 0, width = 0, height = 0;
    glfwGetMonitorWorkarea(monitors[i], &left, &top, &width, &height);
    if (x >= left && y >= top && x < left + width && y < top + height) return true;
  }
  return false;
}

// A stored size larger than the screen (a damaged store, a smaller display than last time) would
// open a window that cannot be seen whole, or none at all.
void fit_on_screen(const WindowGeometry& stored, float scale, int& width, int& height) {
  width = stored.width;
  height = stored.height;
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (monitor == nullptr) return;
  int left = 0, top = 0, screen_width = 0, screen_height = 0;
  glfwGetMonitorWorkarea(monitor, &left, &top, &screen_width, &screen_height);
  if (screen_width <= 0 || screen_height <= 0) return;
  width = std::min(width, static_cast<int>(screen_width / scale));
  height = std::min(height, static_cast<int>(screen_height / scale));
}

// Every input event marks the loop busy, so that frames keep coming until Dear ImGui has settled.
// A new content scale (another monitor, a changed desktop setting) waits here for the loop, which
// applies it between frames: the atlas is locked from NewFrame to Render.
struct LoopActivity {
  bool input = false;
  float new_scale = 0.0f;  // 0 while none is pending
};

// What the frames share: the GUI's context, and the theme as last applied.
struct FrameState {
  ui::Context context;
  const SystemThemeWatcher* desktop_theme = nullptr;
  std::optional<bool> light;  // the colours in use; absent before the first frame
};

void apply_theme(FrameState& state) {
  const bool light = wants_light(
      state.context.theme, state.desktop_theme ? state.desktop_theme->current() : std::nullopt);
  if (state.light == light) return;
  apply_colours(light);
  state.light = light;
}

void mark_input(GLFWwindow* window) {
  static_cast<LoopActivity*>(glfwGetWindowUserPointer(window))->input = true;
}

// Installed before Dear ImGui's backend, which chains to them from its own callbacks.
void watch_input(GLFWwindow* window, LoopActivity& activity) {
  glfwSetWindowUserPointer(window, &activity);
  glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { mark_input(w); });
  glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { mark_input(w); });
  glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { mark_input(w); });
  glfwSetKeyCallback(window, [](GLFWwindow* w, int, int, int, int) { mark_input(w); });
  glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { mark_input(w); });
  glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { mark_input(w); });
  glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { mark_input(w); });
  glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { mark_input(w); });
  glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { mark_input(w); });
#ifndef __APPLE__
  // macOS measures in points and scales the framebuffer itself.
  glfwSetWindowContentScaleCallback(window, [](GLFWwindow* w, float x, float) {
    mark_input(w);
    if (x > 0.0f) static_cast<LoopActivity*>(glfwGetWindowUserPointer(w))->new_scale = x;
  });
#endif
}

// A grown atlas is logged with the time it took; the first one, built on its own thread, without.
void use_fonts(const ui::FontResult& result, ui::Context& context,
               std::optional<std::chrono::steady_clock::duration> grown_in) {
  context.heading_font = result.heading;
  const auto logger = log::get(log_target);
  if (!result.undrawable.empty()) {
    std::string characters;
    for (const char32_t c : result.undrawable) {
      characters +=
          fmt::format("{}U+{:04X}", characters.empty() ? "" : ", ", static_cast<unsigned>(c));
    }
    logger->warn("Fonts: no installed font draws {}", characters);
  }
  if (result.fallback) {
    logger->warn("Fonts: {}", result.description);
  } else if (grown_in) {
    const std::chrono::duration<double, std::milli> took = *grown_in;
    logger->debug("Fonts: grown in {:.1f} ms: {}", took.count(), result.description);
  } else {
    logger->info("Fonts: {}", result.description);
  }
}

// Rasterised for the context's scale, so that text stays sharp on any display, holding the
// characters the interface has asked for so far.
void load_fonts(ui::FontSet& fonts, ui::Context& context, bool grown) {
  const auto started = std::chrono::steady_clock::now();
  const ui::FontResult result =
      fonts.build(*ImGui::GetIO().Fonts, context.scale, context.glyphs, context.heading_glyphs);
  use_fonts(result, context,
            grown ? std::optional(std::chrono::steady_clock::now() - started) : std::nullopt);
}

// Said once at start: the scripts of a list of common ones that no installed font draws.
void log_missing_scripts(const ui::FontSet& fonts) {
  const auto missing = fonts.coverage().missing_scripts();
  if (missing.empty()) return;
  log::get(log_target)
      ->warn("Fonts: no installed font draws these scripts: {}", fmt::join(missing, ", "));
}

// The atlas is replaced while the renderer's texture of it is not in use.
void reload_fonts(ui::FontSet& fonts, ui::Context& context, bool grown) {
  // Before the first frame the renderer has no texture yet and makes one itself.
  const bool uploaded = ImGui::GetIO().Fonts->TexID != nullptr;
  if (uploaded) ImGui_ImplOpenGL3_DestroyFontsTexture();
  load_fonts(fonts, context, grown);
  if (uploaded) ImGui_ImplOpenGL3_CreateFontsTexture();
}

// The style's sizes come from the unscaled style each time (scaling the scaled one again would add
// up its rounding); the colours stay as the theme last set them.
void apply_scale(ui::Context& context, const ImGuiStyle& base_style, ui::FontSet& fonts) {
  const float scale = context.scale;
  ImGuiStyle scaled = base_style;
  const ImGuiStyle& current = ImGui::GetStyle();
  std::copy(std::begin(current.Colors), std::end(current.Colors), std::begin(scaled.Colors));
  scaled.ScaleAllSizes(scale);
  ImGui::GetStyle() = scaled;
  reload_fonts(fonts, context, false);
}

// Returns the style before scaling, from which a later change of scale starts. The context uses
// `atlas` and does not own it.
ImGuiStyle set_up_imgui(const app::KeyValueStore& store, float scale, ImFontAtlas& atlas) {
  IMGUI_CHECKVERSION();
  ImGui::CreateContext(&atlas);
  ImGuiIO& io = ImGui::GetIO();
  // The toolkit's memory lives in the store beside everything else, never in an imgui.ini.
  io.IniFilename = nullptr;
  // The loop sleeps while nothing happens, which would freeze a blinking cursor half the time
  // in its invisible phase.
  io.ConfigInputTextCursorBlink = false;
  if (auto ini = store.get(imgui_key)) ImGui::LoadIniSettingsFromMemory(ini->data(), ini->size());
  ImGui::StyleColorsDark();
  const ImGuiStyle base_style = ImGui::GetStyle();
  ImGui::GetStyle().ScaleAllSizes(scale);
  return base_style;
}

// As far as the desktop lets an application: a window manager may refuse it the focus, and then
// asking for attention at least marks it in the task bar.
void raise(GLFWwindow* window) {
  if (glfwGetWindowAttrib(window, GLFW_ICONIFIED)) glfwRestoreWindow(window);
  glfwFocusWindow(window);
  if (!glfwGetWindowAttrib(window, GLFW_FOCUSED)) glfwRequestWindowAttention(window);
}

void run_frame(Application& application, ui::Context& context, bool redraw_allowed) {
  ImGui_ImplOpenGL3_NewFrame();
  ImGui_ImplGlfw_NewFrame();
  // A frame drawn again at once may come within the clock's resolution.
  ImGuiIO& io = ImGui::GetIO();
  io.DeltaTime = std::max(io.DeltaTime, 1e-6f);
  // Keys pressed and released before a frame starts (a quick tap while the loop was busy, a
  // shortcut sent by a tool) wait in Dear ImGui's queue and are handed over a few at a time.
  new_frame_with_paced_input();
  context.redraw_allowed = redraw_allowed;
  application.frame(context);
  ImGui::Render();
}

// Text with characters the atlas lacks grows it once the frame is drawn, and the frame is drawn
// again with them before it is shown, so a new script never shows as boxes, not even for a frame.
// At most once a frame: characters that first appear in the second drawing wait for the next.
void draw_frame(GLFWwindow* window, Application& application, FrameState& state,
                ui::FontSet& fonts) {
  apply_theme(state);
  ui::Context& context = state.context;
  context.window_focused = glfwGetWindowAttrib(window, GLFW_FOCUSED) == GLFW_TRUE;
  run_frame(application, context, true);
  if (context.glyphs.has_new() || context.heading_glyphs.has_new()) {
    reload_fonts(fonts, context, true);
    run_frame(application, context, false);
  }
  if (std::exchange(state.context.close_requested, false)) {
    glfwSetWindowShouldClose(window, GLFW_TRUE);
  }
  if (std::exchange(state.context.raise_requested, false)) raise(window);
  int width = 0, height = 0;
  glfwGetFramebufferSize(window, &width, &height);
  glViewport(0, 0, width, height);
  glClearColor(0.10f, 0.10f, 0.11f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  glfwSwapBuffers(window);
}

// What the running loop works with. The content scale in use has one home, state.context.scale:
// the loop changes it between frames, the interface lays out with it, and every save measures the
// window with it.
struct Shell {
  GLFWwindow* window;
  const ImGuiStyle& base_style;  // before scaling
  LoopActivity& activity;
  Application& application;
  FrameState& state;
  StoreKeeper& keeper;
  ui::FontSet& fonts;
};

void save(Shell& shell, bool always) {
  app::KeyValueStore& store = shell.keeper.entries();
  shell.application.save(store);
  store.set(theme_key, std::string(theme_name(shell.state.context.theme)));
  // A minimised window reports no useful size; the last one stored stays.
  if (!glfwGetWindowAttrib(shell.window, GLFW_ICONIFIED)) {
    int x = 0, y = 0, width = 0, height = 0;
    glfwGetWindowPos(shell.window, &x, &y);
    glfwGetWindowSize(shell.window, &width, &height);
    const auto geometry = geometry_in_points(x, y, width, height, shell.state.context.scale);
    if (geometry.width > 0 && geometry.height > 0) store.set(window_key, encode_geometry(geometry));
  }
  store.set(imgui_key, ImGui::SaveIniSettingsToMemory());
  shell.keeper.write(always);
}

void run_loop(Shell& shell) {
  auto& [window, base_style, activity, application, state, keeper, fonts] = shell;
  using clock = std::chrono::steady_clock;
  auto next_save = clock::now() + save_interval;
  int frames_to_settle = settle_frames;
  bool first_frame = true;
  while (!glfwWindowShouldClose(window)) {
    if (frames_to_settle > 0) {
      glfwPollEvents();
      --frames_to_settle;
    } else {
      // Sleep until an event, a wake from a background job, or the next save.
      const double until_save = std::chrono::duration<double>(next_save - clock::now()).count();
      glfwWaitEventsTimeout(std::max(until_save, 0.001));
      frames_to_settle = settle_frames;
    }
    if (glfwWindowShouldClose(window)) break;
    if (std::exchange(activity.input, false)) frames_to_settle = settle_frames;
    if (activity.new_scale > 0.0f) {
      state.context.scale = std::exchange(activity.new_scale, 0.0f);
      apply_scale(state.context, base_style, fonts);
    }
    draw_frame(window, application, state, fonts);
    if (std::exchange(first_frame, false)) release_preparation_memory();
    // Typing still queued, or work the interface spreads over frames, needs frames of its own.
    if (std::exchange(state.context.frame_wanted, false) || input_still_queued()) {
      frames_to_settle = std::max(frames_to_settle, 1);
    }
    if (clock::now() >= next_save) {
      save(shell, false);
      next_save = clock::now() + save_interval;
    }
  }
  save(shell, true);
}

}  // namespace

tl::expected<void, ShellError> run_native(std::string_view application_name, WindowOptions options,
                                          ApplicationFactory factory) {
  const std::string name(application_name);
  FrameState state;
  StartPreparation preparation(state.context.glyphs, state.context.heading_glyphs,
                               std::move(options.icon));
  StoreKeeper keeper = StoreKeeper::open(name);

  glfwSetErrorCallback(log_glfw_error);
  if (!glfwInit()) return glfw_failure("the window system could not start");
  // Background jobs may still try to wake the loop after the window system has gone.
  auto waker = std::make_shared<EventLoopWaker>();
  ScopeExit terminate([&] {
    waker->close();
    glfwTerminate();
  });
  // Follows the desktop's light or dark preference for the "System" choice; a change wakes the
  // loop so the next frame shows it. Asked before the window is made, so that a desktop that
  // answers at once has its colours in the first frame; no frame ever waits for the answer.
  const SystemThemeWatcher desktop_theme("", [waker] { waker->wake(); });

#ifdef __APPLE__
  const char* const glsl_version = "#version 150";
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
#else
  const char* const glsl_version = "#version 130";
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
#endif
  // Dear ImGui draws flat: no depth, stencil or multisampling.
  glfwWindowHint(GLFW_DEPTH_BITS, 0);
  glfwWindowHint(GLFW_STENCIL_BITS, 0);
  glfwWindowHint(GLFW_SAMPLES, 0);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  glfwWindowHintString(GLFW_X11_CLASS_NAME, name.c_str());
  glfwWindowHintString(GLFW_X11_INSTANCE_NAME, name.c_str());
  glfwWindowHintString(GLFW_COCOA_FRAME_NAME, name.c_str());

  const float scale = display_scale();
  state.context.scale = scale;
  preparation.set_scale(scale);

  std::optional<WindowGeometry> stored;
  if (auto text = keeper.entries().get(window_key)) stored = decode_geometry(*text);
  int width = options.width, height = options.height;
  if (stored) fit_on_screen(*stored, scale, width, height);
  width = std::max(width, options.min_width);
  height = std::max(height, options.min_height);

  GLFWwindow* window = glfwCreateWindow(to_pixels(width, scale), to_pixels(height, scale),
                                        name.c_str(), nullptr, nullptr);
  if (window == nullptr) return glfw_failure("the window could not be created");
  ScopeExit destroy_window([&] { glfwDestroyWindow(window); });

  glfwSetWindowSizeLimits(window, to_pixels(options.min_width, scale),
                          to_pixels(options.min_height, scale), GLFW_DONT_CARE, GLFW_DONT_CARE);
  // Made while the window was.
  Prepared prepared = preparation.take();
  if (prepared.icon) {
    if (!*prepared.icon) return tl::unexpected(ShellError{std::move(prepared.icon->error())});
#ifndef __APPLE__
    // macOS takes the icon from the application bundle instead.
    IconImage& icon = **prepared.icon;
    const GLFWimage image{icon.width, icon.height, icon.rgba.data()};
    glfwSetWindowIcon(window, 1, &image);
#endif
    prepared.icon.reset();
  }
  if (stored && position_visible(stored->x, stored->y)) {
    glfwSetWindowPos(window, stored->x, stored->y);
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);

  // Before Dear ImGui's context, whose atlas borrows the set's font data, and after it goes.
  const std::unique_ptr<ui::FontSet> fonts = std::move(prepared.fonts);
  const std::unique_ptr<ImFontAtlas> atlas = std::move(prepared.atlas);
  log_missing_scripts(*fonts);
  const ImGuiStyle base_style = set_up_imgui(keeper.entries(), scale, *atlas);
  ScopeExit destroy_imgui([] { ImGui::DestroyContext(); });
  LoopActivity activity;
  watch_input(window, activity);
  if (!ImGui_ImplGlfw_InitForOpenGL(window, true)) {
    return tl::unexpected(ShellError{"Dear ImGui could not attach to the window"});
  }
  ScopeExit shut_down_platform([] { ImGui_ImplGlfw_Shutdown(); });
  if (!ImGui_ImplOpenGL3_Init(glsl_version)) {
    return tl::unexpected(ShellError{"OpenGL 3 drawing could not be set up"});
  }
  ScopeExit shut_down_renderer([] { ImGui_ImplOpenGL3_Shutdown(); });

  use_fonts(prepared.fonts_result, state.context, std::nullopt);
  state.context.theme = read_theme(keeper.entries().get(theme_key));
  state.desktop_theme = &desktop_theme;

  glfwShowWindow(window);
  // Dropped before the drawing context and the window system go away.
  {
    Application application = factory(CreationContext{
        keeper.store(), [waker] { waker->wake(); },
        [&keeper](std::string_view key) { keeper.set_aside_before_replacing(key); }});
    Shell shell{window, base_style, activity, application, state, keeper, *fonts};
    run_loop(shell);
  }
  return {};
}

}  // namespace vesper::shell
