#include "src/ui/gui/activity.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>

#include "src/app/failure_words.hpp"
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

// A notice is a glance: a long line is cut (at a character's start) and read whole in the window.
std::string notice_text(std::string_view line) {
  constexpr std::size_t longest = 300;
  if (line.size() <= longest) return std::string(line);
  std::size_t cut = longest;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
    --cut;
  return std::string(line.substr(0, cut)) + "…";
}

// The log wakes the window for its lines only while they are shown, so a window that shows none
// draws no frame for them.
void wake_for_lines(app::VesperApp& app, log::RecentLines& recent, bool wanted) {
  if (app.activity.wakes_window == wanted) return;
  recent.set_wake(wanted ? app.runtime.wake : nullptr);
  app.activity.wakes_window = wanted;
}

// Of the lines not noticed yet (the last `fresh` of the copy), the one to raise: the newest that
// says what failed in plain words, else the newest that says nothing of itself; none when each
// is nobody's doing.
const log::RecentLine* line_to_notice(const std::vector<log::RecentLine>& lines,
                                      std::size_t fresh) {
  const log::RecentLine* plain = nullptr;
  for (auto line = lines.rbegin(); line != lines.rend() && fresh > 0; ++line, --fresh) {
    const app::Failure* failure = app::failure_of(*line);
    if (failure && !failure->quiet) return &*line;
    if (!failure && !plain) plain = &*line;
  }
  return plain;
}

// Copies the log's lines when it wrote any since the last copy; one that came since the last one
// noticed becomes the notice.
void follow_log(app::VesperApp& app, log::RecentLines& recent) {
  auto& activity = app.activity;
  if (recent.written() == activity.copied) return;
  const auto copy = recent.copy();
  activity.rows.clear();
  activity.rows.reserve(copy.lines.size());
  for (auto line = copy.lines.rbegin(); line != copy.lines.rend(); ++line) {
    const app::Failure* failure = app::failure_of(*line);
    activity.rows.push_back(
        {failure ? app::plain_words(*failure) : std::string(), activity_row(*line)});
  }
  activity.copied = copy.written;
  const auto fresh = static_cast<std::size_t>(std::min<std::uint64_t>(
      copy.written - std::min(copy.written, activity.noticed), copy.lines.size()));
  if (const auto* noticed = line_to_notice(copy.lines, fresh)) {
    const app::Failure* failure = app::failure_of(*noticed);
    activity.notice = notice_text(failure ? app::plain_words(*failure) : noticed->text);
    activity.notice_since = frame_time();
  }
  activity.noticed = copy.written;
}

// The window sleeps between the notice's changes: a wake is asked for each, and none is drawn
// in between.
void wake_for_next_change(app::VesperApp& app, double seconds) {
  auto& due = app.activity.notice_wake_due;
  if (!app.runtime.wake) return;
  const auto steady_now = std::chrono::steady_clock::now();
  const auto delay =
      std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)) +
      std::chrono::milliseconds(1);
  // A timer never fires early, so one whose time has passed has fired; one still on its way in
  // time for this change does for it. (An early one, after a hover kept the notice, or with the
  // interface's clock a hair behind, makes its frame ask again.)
  if (due && steady_now < *due && *due <= steady_now + delay) return;
  app::wake_after(app.runtime.executor, delay, app.runtime.wake);
  due = steady_now + delay;
}

void draw_notice(app::VesperApp& app, Context& ctx) {
  auto& activity = app.activity;
  if (activity.notice.empty()) return;
  const double now = frame_time();
  const NoticeLook look = notice_look(now - activity.notice_since);
  if (look.opacity <= 0) {
    activity.notice.clear();
    return;
  }
  const NoticeInput input =
      notice(ctx, notice_id, activity.notice, look.opacity, "Show the recent warnings and errors");
  // A notice waiting for a corner clear of the dialogs is read once it shows: its time starts
  // then. Closing or moving a dialog is input, which draws the frame that shows it.
  if (!input.shown) {
    activity.notice_since = now;
    return;
  }
  if (input.clicked) {
    activity.show_window = true;
    activity.notice.clear();
    return;
  }
  // It waits, whole, while it is being read.
  if (input.hovered) {
    activity.notice_since = now;
    wake_for_next_change(app, notice_look(0).next_change);
  } else {
    wake_for_next_change(app, look.next_change);
  }
}

void activity_window(app::VesperApp& app, Context& ctx) {
  auto& activity = app.activity;
  const FloatingWindow window(ctx, window_title, activity.show_window);
  if (!window) return;
  begin_scroll_area(ctx, "activity_lines");
  if (activity.rows.empty()) label(ctx, "No warnings or errors so far.");
  for (const auto& row : activity.rows) {
    if (row.sentence.empty()) {
      wrapped_label(ctx, row.line);
      continue;
    }
    wrapped_label(ctx, row.sentence);
    quiet_label(ctx, row.line);
  }
  end_scroll_area(ctx);
}

}  // namespace

void activity(app::VesperApp& app, Context& ctx) {
  auto* recent = app.runtime.recent_log.get();
  const bool shown = app.preferences.show_what_is_happening && recent != nullptr;
  if (recent) wake_for_lines(app, *recent, shown);
  if (!shown) {
    // What is written meanwhile is listed once shown again, but raises no notice then.
    if (recent) app.activity.noticed = recent->written();
    app.activity.notice.clear();
    app.activity.show_window = false;
    return;
  }
  follow_log(app, *recent);
  activity_window(app, ctx);
  draw_notice(app, ctx);
}

NoticeLook notice_look(double age) {
  if (age < notice_held) return {1.0f, notice_held - age};
  // Steps rather than a frame for every shade: a few frames in all, each a visible change.
  constexpr double step = notice_fading / notice_fade_steps;
  const double steps = std::floor((age - notice_held) / step) + 1;
  if (steps >= notice_fade_steps) return {0.0f, 0};
  return {static_cast<float>(1 - steps / notice_fade_steps), notice_held + steps * step - age};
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
