// Vesper's entry point: the task runtime, the log, the icon, then the window until it closes.
// Arguments are ignored.

#include <cstdio>
#include <memory>

#include "src/app/vesper_app.hpp"
#include "src/main/task_runtime.hpp"
#include "src/shell/icon.hpp"
#include "src/shell/log_sink.hpp"
#include "src/shell/store_location.hpp"
#include "src/shell/window_shell.hpp"
#include "src/ui/gui/update.hpp"

namespace {

constexpr const char* application_name = "Vesper";

vesper::shell::Application make_application(vesper::TaskRuntime& runtime,
                                            const vesper::shell::CreationContext& context) {
  auto app = std::make_shared<vesper::app::VesperApp>(
      vesper::app::Runtime{runtime.executor(), context.wake}, context.store);
  return {
      .frame = [app] { vesper::ui::gui::update(*app); },
      .save = [app](vesper::app::KeyValueStore& store) { app->save(store); },
  };
}

}  // namespace

int main() {
  auto runtime = vesper::TaskRuntime::start();
  if (!runtime) {
    std::fprintf(stderr, "Failed building the Runtime\n");
    return 1;
  }

  vesper::shell::install_log_sink(
      vesper::shell::log_colours_wanted(vesper::shell::process_environment("NO_COLOR")));

  auto icon = vesper::shell::decode_icon(vesper::shell::built_in_icon_png());
  if (!icon) {
    std::fprintf(stderr, "Failed to load icon\n");
    return 1;
  }
  vesper::shell::WindowOptions options;
  options.icon = std::move(*icon);

  auto result = vesper::shell::run_native(application_name, std::move(options),
                                          [&](const vesper::shell::CreationContext& context) {
                                            return make_application(*runtime, context);
                                          });

  // Jobs still waiting on the network are dropped, not waited for.
  runtime->shut_down();

  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().message.c_str());
    return 1;
  }
  return 0;
}
