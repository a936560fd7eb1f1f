#include "src/ui/gui/new_messages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "src/ui/layout.hpp"

namespace vesper::ui::gui {
namespace {

// What the view remembers between frames: whether the end was in view and how far it was
// scrolled, and per room how many of its arrivals had come when its end was last in view.
constexpr std::string_view at_end_name = "message list: end in view";
constexpr std::string_view offset_name = "message list: scroll offset";
std::string seen_name(std::string_view roomid) {
  return fmt::format("message list: arrivals seen in {}", roomid);
}

// The scroll range is cut to whole pixels and the offset rounded: that far from the end is the end
// (and asking for frames to close the gap would never end).
constexpr float end_tolerance = 2.0f;

}  // namespace

void keep_up_with_new_messages(app::VesperApp& app, Context& ctx, std::size_t below_view) {
  const std::uint64_t arrived = app.arrivals.arrivals(app.selected_room_id);
  const std::string seen_key = seen_name(app.selected_room_id);
  std::uint64_t seen = kept_number(ctx, seen_key).value_or(arrived);
  if (seen > arrived) seen = arrived;  // the counts start again after a logout

  const float offset = scroll_offset();
  const bool was_at_end = kept_number(ctx, at_end_name).value_or(1) != 0;
  // Only the user scrolls up; content added below, or a shorter view, leaves the offset alone.
  const bool scrolled_up = offset < static_cast<float>(kept_number(ctx, offset_name).value_or(0));
  bool at_end = content_below_view() <= end_tolerance;
  if (!at_end && was_at_end && !scrolled_up && app.preferences.follow_new_messages) {
    scroll_to_end();
    ctx.frame_wanted = true;  // the scroll takes effect in the next frame
    at_end = true;
  }
  if (at_end) seen = arrived;

  // Of what came since, only what lies below the view is news still to scroll to.
  const std::uint64_t below = std::min<std::uint64_t>(arrived - seen, below_view);
  if (below > 0) {
    const std::string label = fmt::format("↓ {} new", below);
    place_at_view_bottom(button_width(label));
    if (button(ctx, label, "Scroll to the newest messages")) {
      scroll_to_end();
      ctx.frame_wanted = true;
      seen = arrived;
      at_end = true;
    }
  }
  keep_number(ctx, seen_key, seen);
  keep_number(ctx, at_end_name, at_end ? 1 : 0);
  keep_number(ctx, offset_name, static_cast<std::uint64_t>(std::max(0.0f, offset)));
}

}  // namespace vesper::ui::gui
