#include "src/main/program.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "shared/log.hpp"
#include "src/app/vesper_app.hpp"
#include "src/main/task_runtime.hpp"
#include "src/shell/core_dumps.hpp"
#include "src/shell/desktop_notifier.hpp"
#include "src/shell/icon.hpp"
#include "src/shell/log_sink.hpp"
#include "src/shell/store_location.hpp"
#include "src/shell/window_shell.hpp"
#include "src/ui/gui/update.hpp"

namespace vesper {
namespace {

constexpr const char* application_name = "Vesper";

// The application's notices of new messages go to the desktop through a notifier of its own, which
// lives as long as the application that uses it (the user's session bus, opened at the first).
// Its clicks go to the application's channel, so it is made just after the application, before
// any frame could have a notice for it.
using NotifierSlot = std::optional<shell::DesktopNotifier>;

app::NoticeSink desktop_notices(const std::shared_ptr<NotifierSlot>& notifier) {
  return [notifier](app::MessageNotice notice) {
    if (!*notifier) return;
    (*notifier)->post({std::move(notice.room), std::move(notice.server), std::move(notice.author),
                       std::move(notice.text)});
  };
}

void start_notifier(NotifierSlot& notifier, app::Sender<app::NoticeClick> clicks) {
  notifier.emplace(std::string(), &std::chrono::steady_clock::now,
                   [clicks = std::move(clicks)](shell::ClickedNotice click) {
                     clicks.send({std::move(click.room), std::move(click.server)});
                   });
}

shell::Application make_application(TaskRuntime& runtime,
                                    const std::shared_ptr<log::RecentLines>& recent_log,
                                    const shell::CreationContext& context,
                                    const ProgramHooks& hooks) {
  auto notifier = std::make_shared<NotifierSlot>();
  auto app =
      std::make_shared<app::VesperApp>(app::Runtime{runtime.executor(), context.wake, recent_log},
                                       context.store, desktop_notices(notifier));
  start_notifier(*notifier, app->notice_click_channel.sender);
  // Its next save writes the defaults over a saved login it could not read: the shell keeps the
  // file as it was, so that the login can still be recovered from it.
  if (app->stored_login_unreadable() && context.set_aside_store) {
    context.set_aside_store(app::store_key);
  }
  app->history_folder =
      app::default_history_folder(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"));
  std::function<void(ui::Context&)> frame = [app](ui::Context& ui) { ui::gui::update(*app, ui); };
  if (hooks.after_frame) {
    frame = [app, record = std::make_shared<ui::FrameRecord>(),
             observe = hooks.after_frame](ui::Context& ui) {
      ui.record = record.get();
      ui::gui::update(*app, ui);
      observe(*record);
    };
  }
  return {
      .frame = std::move(frame),
      .save = [app](app::KeyValueStore& store) { app->save(store); },
  };
}

}  // namespace

int run_program(const ProgramHooks& hooks) {
  // Before anything reads the saved login.
  const bool dumps_refused = shell::keep_secrets_out_of_core_dumps(
      shell::process_environment(shell::allow_core_dumps_variable));

  auto runtime = TaskRuntime::start();
  if (!runtime) {
    std::fprintf(stderr, "Failed building the Runtime\n");
    return 1;
  }

  const auto recent_log =
      shell::install_log_sink(shell::log_colours_wanted(shell::process_environment("NO_COLOR")));
  if (!dumps_refused) {
    log::get("vesper_client::shell")
        ->info("Core dumps are allowed by {}=1: a dump would hold the account token",
               shell::allow_core_dumps_variable);
  }

  // Decoded by the shell while it makes the window, which takes far longer.
  bool icon_failed = false;
  shell::WindowOptions options;
  options.icon = [&icon_failed] {
    auto decoded = shell::decode_icon(shell::built_in_icon_png());
    icon_failed = !decoded;
    return decoded;
  };

  auto result = shell::run_native(application_name, std::move(options),
                                  [&](const shell::CreationContext& context) {
                                    return make_application(*runtime, recent_log, context, hooks);
                                  });

  // Jobs still waiting on the network are dropped, not waited for.
  runtime->shut_down();

  // The window was never shown.
  if (icon_failed) {
    std::fprintf(stderr, "Failed to load icon\n");
    return 1;
  }

  if (!result) {
    std::fprintf(stderr, "Error: %s\n", result.error().message.c_str());
    return 1;
  }
  return 0;
}

}  // namespace vesper
