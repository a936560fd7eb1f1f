#include "src/ui/gui/activity.hpp"

#include <chrono>

#include "src/app/jobs.hpp"
#include "src/ui/gui/clock_text.hpp"
#include "src/ui/layout.hpp"
#include "src/ui/layout_status.hpp"

namespace vesper::ui::gui {
namespace {

constexpr const char* notice_id = "activity_notice";
constexpr const char* window_title = "Activity";

std::string_view level_word(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::warn:
      return "warning";
    case spdlog::level::err:
      return "error";
    case spdlog::level::critical:
      return "critical";
    default:
      return "info";
  }
}

// The log wakes the window for its lines only while they are shown, so a window that shows none
// draws no frame for them.
void wake_for_lines(app::VesperApp& app, log::RecentLines& log, bool wanted) {
  if (app.activity.wakes_window == wanted) return;
  log.set_wake(wanted ? app.runtime.wake : nullptr);
  app.activity.wakes_window = wanted;
}

// Copies the log's lines when it wrote any since the last copy; a line that came since the last
// one noticed becomes the notice.
void follow_log(app::VesperApp& app, log::RecentLines& log) {
  auto& activity = app.activity;
  if (log.written() == activity.copied) return;
  const auto copy = log.copy();
  activity.rows.clear();
  activity.rows.reserve(copy.lines.size());
  for (auto line = copy.lines.rbegin(); line != copy.lines.rend(); ++line)
    activity.rows.push_back(activity_row(*line));
  activity.copied = copy.written;
  if (copy.written > activity.noticed && !copy.lines.empty()) {
    activity.notice = copy.lines.back().text;
    activity.notice_since = frame_time();
  }
  activity.noticed = copy.written;
}

// While whole the notice needs no frames: one wake when it starts to fade. While fading it needs
// every frame until it is gone.
void pace_notice(app::VesperApp& app, Context& ctx, double now) {
  auto& activity = app.activity;
  const double fade_from = activity.notice_since + notice_held;
  if (now >= fade_from) {
    ctx.frame_wanted = true;
    return;
  }
  // A timer never fires early, so one whose time has passed has fired, whether its frame found
  // the fade begun or (the notice hovered meanwhile, or the clocks a hair apart) not yet.
  const auto steady_now = std::chrono::steady_clock::now();
  if (activity.notice_wake_due && steady_now < *activity.notice_wake_due) return;
  if (!app.runtime.wake) return;
  const auto delay =
      std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double>(fade_from - now)) +
      std::chrono::milliseconds(1);
  app::wake_after(app.runtime.executor, delay, app.runtime.wake);
  activity.notice_wake_due = steady_now + delay;
}

void draw_notice(app::VesperApp& app, Context& ctx) {
  auto& activity = app.activity;
  if (activity.notice.empty()) return;
  const double now = frame_time();
  const double age = now - activity.notice_since;
  if (age >= notice_held + notice_fading) {
    activity.notice.clear();
    return;
  }
  const double opacity = age <= notice_held ? 1.0 : 1.0 - (age - notice_held) / notice_fading;
  const NoticeInput input = notice(ctx, notice_id, activity.notice, static_cast<float>(opacity),
                                   "Show the recent warnings and errors");
  if (input.clicked) {
    activity.show_window = true;
    activity.notice.clear();
    return;
  }
  // It waits while it is being read.
  if (input.hovered) activity.notice_since = now;
  pace_notice(app, ctx, now);
}

void activity_window(app::VesperApp& app, Context& ctx) {
  auto& activity = app.activity;
  const FloatingWindow window(ctx, window_title, activity.show_window);
  if (!window) return;
  begin_scroll_area(ctx, "activity_lines");
  if (activity.rows.empty()) label(ctx, "No warnings or errors so far.");
  for (const auto& row : activity.rows)
    wrapped_label(ctx, row);
  end_scroll_area(ctx);
}

}  // namespace

void activity(app::VesperApp& app, Context& ctx) {
  auto* log = app.runtime.recent_log.get();
  const bool shown = app.preferences.show_what_is_happening && log != nullptr;
  if (log) wake_for_lines(app, *log, shown);
  if (!shown) {
    // What is written meanwhile is listed once shown again, but raises no notice then.
    if (log) app.activity.noticed = log->written();
    app.activity.notice.clear();
    app.activity.show_window = false;
    return;
  }
  follow_log(app, *log);
  activity_window(app, ctx);
  draw_notice(app, ctx);
}

void open_activity(app::VesperApp& app) {
  app.activity.show_window = true;
}

std::string activity_row(const log::RecentLine& line) {
  std::string row = date_time_text(line.time);
  row.append(" ").append(level_word(line.level)).append(" ").append(line.text);
  return row;
}

}  // namespace vesper::ui::gui
