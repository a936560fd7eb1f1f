#include "src/ui/gui/messages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <variant>
#include <vector>

#include "src/ui/gui/chat_jobs.hpp"
#include "src/ui/gui/composer_keys.hpp"
#include "src/ui/gui/copy_menus.hpp"
#include "src/ui/gui/message_layout.hpp"
#include "src/ui/gui/message_line.hpp"
#include "src/ui/gui/new_messages.hpp"
#include "src/ui/gui/related_lines.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui::gui {
namespace {

// The composer grows with its lines up to this share of the panel's height, then scrolls.
constexpr float composer_max_share = 0.5f;

// A text the send job could not deliver comes back into an empty composer, for the account that
// wrote it only; one typed since then is not overwritten.
void take_back_unsent(app::VesperApp& app) {
  for (;;) {
    auto received = app.unsent_message_channel.receiver.try_receive();
    if (std::holds_alternative<app::Empty>(received)) return;
    auto* unsent = std::get_if<app::UnsentMessage>(&received);
    if (!unsent || !app.message_text.empty()) continue;
    if (app.current_user && app.current_user->username == unsent->username) {
      app.message_text = std::move(unsent->text);
    }
  }
}

// Every server of the selected id that has the selected room gets the same text.
void send(app::VesperApp& app) {
  if (!app.active_servers) return;
  const std::string text = app.message_text;
  for (const auto& server : *app.active_servers) {
    if (server.server_id != app.selected_server_id) continue;
    if (!app.current_user) continue;
    const auto room =
        std::find_if(server.rooms.begin(), server.rooms.end(),
                     [&](const chat::Room& r) { return r.roomid == app.selected_room_id; });
    if (room == server.rooms.end()) continue;
    send_message(app.runtime.executor, server.chat_client, server.server_id, server.domain,
                 server.port, app.current_user->token, app.current_user->username, *room, text,
                 app.unsent_message_channel.sender);
    app.message_text.clear();
  }
}

// Texts longer than this are neither copied into their line nor wrapped again in each frame: their
// lines are laid out once and kept while in view.
constexpr std::size_t long_text_bytes = 4096;

// One server's share of the listed messages.
struct Source {
  const app::CServer* server;
  MessageListing listing;
  const MessageLayout* layout;
  std::uint32_t first_message;  // of the whole list
  std::uint32_t first_line;
  std::uint32_t first_day;  // day separators of the whole list above its first message
};

// Messages laid out per frame at most: about 13 ms of work, so that a room with a long history
// never holds a frame up; the rest follows in the next frames.
constexpr std::size_t layout_budget = 10'000;

// Draws only the messages whose lines are in view: the list is measured in text lines, each
// message taking as many as it needs wrapped at the list's width, and the spacing between them.
void message_list(app::VesperApp& app, Context& ctx) {
  auto& layouts = ctx.panel_state<MessageLayouts>();
  layouts.keep_only(app.active_servers, app.selected_room_id);
  if (!app.active_servers) return;
  std::string line;
  const float line_height = text_line_height();
  const float width = std::max(1.0f, available_width());
  std::size_t budget = layout_budget;
  // Read in every frame, so that the first frame after midnight names the days anew.
  const LocalTime now =
      app.preferences.local_time ? to_local(ctx.panel_state<ViewClock>().now()) : LocalTime{};
  const LineForm form = line_form(app.preferences.local_time, now);
  std::vector<Source> sources;
  std::uint32_t total_messages = 0;
  std::uint32_t total_lines = 0;
  std::uint32_t total_days = 0;
  const bool with_relations = app.preferences.replies_edits_reactions;
  for (auto& server : *app.active_servers) {
    const MessageListing listing = listing_of(server, app.selected_room_id, with_relations);
    if (!listing.positions || listing.positions->empty()) continue;
    RoomLayout& layout = layouts.of(server, app.selected_room_id);
    if (!lay_out(layout, listing, server.messages, width, line_height, form, budget, line)) {
      ctx.frame_wanted = true;
    }
    if (layout.shown.lines_up_to.empty()) continue;
    sources.push_back({&server, listing, &layout.shown, total_messages, total_lines, total_days});
    total_messages += static_cast<std::uint32_t>(layout.shown.lines_up_to.size());
    total_lines += layout.shown.total_lines();
    total_days += static_cast<std::uint32_t>(layout.shown.day_starts.size());
  }
  if (total_messages == 0) return;

  // The source holding a message of the whole list, and where the message is within it.
  const auto source_of = [&](std::size_t message) {
    auto source =
        std::upper_bound(sources.begin(), sources.end(), message,
                         [](std::size_t at, const Source& s) { return at < s.first_message; });
    return std::prev(source);
  };
  const auto lines_before = [&](const Source& source, std::size_t local) {
    return source.first_line + (local == 0 ? 0 : source.layout->lines_up_to[local - 1]);
  };
  // A message's lines are drawn at the text's line height, and the usual row spacing follows it;
  // a day separator above a message is a line and a spacing more of its row.
  const float spacing = row_spacing();
  const float day_height = line_height + spacing;
  const auto top_of = [&](std::size_t message) {
    const auto source = source_of(message);
    const std::size_t local = message - source->first_message;
    const auto lines = lines_before(*source, local);
    const auto days = source->first_day + source->layout->days_before(local);
    return static_cast<float>(lines) * line_height + static_cast<float>(message) * spacing +
           static_cast<float>(days) * day_height;
  };
  const auto draw = [&](std::size_t at) {
    const Source& source = *source_of(at);
    const std::size_t i = at - source.first_message;
    const auto& messages = source.server->messages;
    const std::uint32_t position = (*source.listing.positions)[i];
    const auto& message = messages[position];
    const ListedHead head = listed_head(*source.layout, source.listing, messages, i, line);
    if (head.starts_day) {
      labelled_rule(ctx, day_label(head.time.date, now.date), source.layout->width);
    }
    const std::string_view text = shown_text(source.listing, messages, position, head.text);
    const RelatedLines related = related_lines(source.listing, messages, position);
    const Point top = cursor_position();  // below the day separator, if any
    if (!related.quote.empty()) {
      related_label(ctx, related.quote, source.layout->width);
      set_cursor_position({top.x, top.y + line_height});
    }
    const auto& lines_up_to = source.layout->lines_up_to;
    const std::uint32_t lines = lines_up_to[i] - (i == 0 ? 0 : lines_up_to[i - 1]);
    const int own_lines = std::max(1, static_cast<int>(lines) - related.count());
    const auto footer = [&] {
      if (related.footer.empty()) return;
      set_cursor_position({top.x, top.y + static_cast<float>(lines - 1) * line_height});
      related_label(ctx, related.footer, source.layout->width);
    };
    // The time and author read left to right; the text in its own direction.
    if (text.size() > long_text_bytes) {
      const app::CServer& server = *source.server;
      // Named by the form and by where its text is held too: a head of another form may have the
      // same length, and an edit to a text of the same length is another text.
      const LineForm& laid_out = source.layout->form;
      wrapped_label(ctx,
                    fmt::format("{}@{} {} {}{} {}", server.server_id, server.address().text(),
                                message.id, laid_out.local_time ? "local" : "utc",
                                laid_out.utc_offset, fmt::ptr(text.data())),
                    line, text, source.layout->width);
      offer_message_menu(ctx, line, text);
      footer();
      return;
    }
    const std::size_t text_starts = line.size();
    line += text;
    wrapped_label(ctx, line, source.layout->width, own_lines, text_starts);
    offer_message_menu(ctx, std::string_view(line).substr(0, text_starts), text);
    footer();
  };
  const float height = static_cast<float>(total_lines) * line_height +
                       static_cast<float>(total_messages - 1) * spacing +
                       static_cast<float>(total_days) * day_height;
  tall_list(total_messages, height, top_of, draw);
  message_menu(ctx);
}

}  // namespace

void messages(app::VesperApp& app, Context& ctx) {
  take_back_unsent(app);
  begin_central_panel(ctx, "message_panel");
  const float available_x = available_width();
  const float available_y = available_height();
  const float send_width = button_width("✉");
  const float composer_width = std::max(0.0f, available_x - send_width - item_spacing());
  const float composer_height =
      multiline_field_height(app.message_text, composer_width, available_y * composer_max_share);
  const float list_height = std::max(0.0f, available_y - composer_height - row_spacing());

  begin_scroll_area(ctx, "message_list", list_height);
  message_list(app, ctx);
  keep_up_with_new_messages(app, ctx);
  end_scroll_area(ctx);

  // The composer row, right to left: the send button at the right end, on the row's bottom edge,
  // then the field in the width that is left.
  const Point row = cursor_position();
  const float row_right = row.x + available_x;
  const float send_height = frame_height();
  set_cursor_position({row_right - send_width, row.y + composer_height - send_height});
  const bool send_clicked = button(ctx, "✉", "Send a message");
  if (send_clicked || send_key_pressed(app)) send(app);
  set_cursor_position(row);
  multiline_field(ctx, composer_name, app.message_text, "Send a message...", composer_width,
                  available_y * composer_max_share, composer_keys(app, send_clicked));
  end_central_panel(ctx);
}

}  // namespace vesper::ui::gui
