#include "src/ui/gui/messages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <variant>
#include <vector>

#include "src/types/mentions.hpp"
#include "src/ui/gui/chat_jobs.hpp"
#include "src/ui/gui/composer_keys.hpp"
#include "src/ui/gui/copy_menus.hpp"
#include "src/ui/gui/message_layout.hpp"
#include "src/ui/gui/message_line.hpp"
#include "src/ui/gui/message_places.hpp"
#include "src/ui/gui/new_messages.hpp"
#include "src/ui/gui/related_lines.hpp"
#include "src/ui/layout.hpp"
#include "src/ui/message_label.hpp"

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

// Bytes of a text looked at for the user's name: a long text is not read whole in every frame.
constexpr std::size_t mention_scan_bytes = 64 * 1024;

// How a message's line stands out for the user `signed_in`.
MessageLook look_of(const types::MessageView& message, std::string_view text,
                    std::string_view signed_in) {
  MessageLook look;
  look.author_id = message.user.userid;
  look.own = !signed_in.empty() && message.user.userid == signed_in;
  look.names_user =
      !look.own && !signed_in.empty() &&
      types::names_user(text.substr(0, std::min(text.size(), mention_scan_bytes)), signed_in);
  return look;
}

// Puts the view where the room's opening or a caller asked, once the room's layout reaches the
// place: a message asked for a third of the way down the view, a first unread message with a
// line of what came before it above its rule, a kept place, or the end (after the content).
template <class IndexOf, class TopOf>
void place_view(MessagePlaces& places, Context& ctx, const IndexOf& index_of, const TopOf& top_of,
                bool complete, float row_height) {
  if (places.restore && complete) {
    if (places.restore->offset != scroll_offset()) {
      set_scroll_offset(places.restore->offset);
      ctx.frame_wanted = true;
    }
    places.restore.reset();
  }
  if (!places.target || places.target->roomid != places.room) return;
  const auto at = index_of(places.target->message);
  if (!at) {
    if (!complete) return;
    // Not listed: the room opens as it would without it.
    places.to_end = places.target->first_unread;
    places.target.reset();
    return;
  }
  const bool asked_for = !places.target->first_unread;
  scroll_to_below_cursor(top_of(*at) - (asked_for ? view_height() / 3 : row_height));
  ctx.frame_wanted = true;
  if (asked_for) {
    places.marked = places.target->message;
    places.marked_at = MessagePlaces::Clock::now();
  }
  places.target.reset();
}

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

// Takes in the room shown: one other than the last frame's opens at the message asked for, at its
// first unread message under the rule "New", where it was left, or at its end.
void open_room(app::VesperApp& app, MessagePlaces& places) {
  const std::string& room = app.selected_room_id;
  // Taken in every frame: what was unread in the room shown is read once it is shown.
  const auto first_unread = app.arrivals.take_read(room);
  if (room == places.room) {
    ++places.frames_shown;
    return;
  }
  places.room = room;
  places.frames_shown = 0;
  places.to_end = false;
  places.restore.reset();
  places.new_rule.reset();
  places.new_rule_at.reset();
  if (places.target && places.target->roomid != room) places.target.reset();
  if (first_unread) {
    places.new_rule = MessageRef{first_unread->server, first_unread->id};
    if (!places.target) places.target = {room, *places.new_rule, true};
  }
  if (places.target) return;
  const auto kept = places.places.find(room);
  if (kept != places.places.end() && !kept->second.at_end) {
    places.restore = kept->second;
  } else {
    places.to_end = true;
  }
}

// Draws only the messages whose lines are in view: the list is measured in text lines, each
// message taking as many as it needs wrapped at the list's width, and the spacing between them.
// Returns how many messages lie below the view.
std::size_t message_list(app::VesperApp& app, Context& ctx) {
  auto& places = ctx.panel_state<MessagePlaces>();
  open_room(app, places);
  auto& layouts = ctx.panel_state<MessageLayouts>();
  layouts.keep_only(app.active_servers, app.selected_room_id);
  if (!app.active_servers) return 0;
  std::string line;
  const float line_height = text_line_height();
  const float width = std::max(1.0f, available_width());
  std::size_t budget = layout_budget;
  // Read in every frame, so that the first frame after midnight names the days anew.
  const LocalTime today =
      app.preferences.local_time ? to_local(ctx.panel_state<ViewClock>().now()) : LocalTime{};
  const LineForm form = line_form(app.preferences.local_time, today);
  std::vector<Source> sources;
  bool complete = true;  // every listed message is laid out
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
      complete = false;
    }
    if (layout.shown.lines_up_to.empty()) continue;
    sources.push_back({&server, listing, &layout.shown, total_messages, total_lines, total_days});
    total_messages += static_cast<std::uint32_t>(layout.shown.lines_up_to.size());
    total_lines += layout.shown.total_lines();
    total_days += static_cast<std::uint32_t>(layout.shown.day_starts.size());
  }
  if (total_messages == 0) return 0;
  const std::string_view signed_in =
      app.current_user ? std::string_view(app.current_user->username) : std::string_view();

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
  const auto id_at = [&](std::size_t message) {
    const Source& source = *source_of(message);
    return source.server->messages[(*source.listing.positions)[message - source.first_message]].id;
  };
  // Where a message is in the list, of those laid out; searched from the newest.
  const auto index_of = [&](const MessageRef& ref) -> std::optional<std::size_t> {
    for (const Source& source : sources) {
      if (!source.server->is_at(ref.server)) continue;
      const auto& positions = *source.listing.positions;
      for (std::size_t i = source.layout->lines_up_to.size(); i-- > 0;) {
        if (source.server->messages[positions[i]].id == ref.id) return source.first_message + i;
      }
    }
    return std::nullopt;
  };
  // The rule's place is searched for again only when the list changed under it.
  if (places.new_rule &&
      !(places.new_rule_at && *places.new_rule_at < total_messages &&
        places.new_rule->is(*source_of(*places.new_rule_at)->server, id_at(*places.new_rule_at)))) {
    places.new_rule_at = index_of(*places.new_rule);
    if (!places.new_rule_at && complete) places.new_rule.reset();
  }
  const std::optional<std::size_t> rule_at = places.new_rule ? places.new_rule_at : std::nullopt;

  // A message's lines are drawn at the text's line height, and the usual row spacing follows it;
  // a day separator or the "New" rule above a message is a line and a spacing more of its row.
  const float spacing = row_spacing();
  const float day_height = line_height + spacing;
  const auto top_of = [&](std::size_t message) {
    const auto source = source_of(message);
    const std::size_t local = message - source->first_message;
    const auto lines = lines_before(*source, local);
    const auto days = source->first_day + source->layout->days_before(local) +
                      (rule_at && message > *rule_at ? 1 : 0);
    return static_cast<float>(lines) * line_height + static_cast<float>(message) * spacing +
           static_cast<float>(days) * day_height;
  };
  place_view(places, ctx, index_of, top_of, complete, line_height + spacing);
  const auto now = MessagePlaces::Clock::now();
  const float mark_left = places.marked ? places.mark_left(now) : 0;
  const auto draw = [&](std::size_t at) {
    const Source& source = *source_of(at);
    const std::size_t i = at - source.first_message;
    const auto& messages = source.server->messages;
    const std::uint32_t position = (*source.listing.positions)[i];
    const auto& message = messages[position];
    const ListedHead head = listed_head(*source.layout, source.listing, messages, i, line);
    if (head.starts_day) {
      labelled_rule(ctx, day_label(head.time.date, today.date), source.layout->width);
    }
    if (rule_at && at == *rule_at) labelled_rule(ctx, "New", source.layout->width);
    const std::string_view text = shown_text(source.listing, messages, position, head.text);
    const RelatedLines related = related_lines(source.listing, messages, position);
    const Point top = cursor_position();  // below the day separator, if any
    const auto& lines_up_to = source.layout->lines_up_to;
    const std::uint32_t lines = lines_up_to[i] - (i == 0 ? 0 : lines_up_to[i - 1]);
    if (!related.quote.empty()) {
      related_label(ctx, related.quote, source.layout->width);
      set_cursor_position({top.x, top.y + line_height});
    }
    const int own_lines = std::max(1, static_cast<int>(lines) - related.count());
    const auto footer = [&] {
      if (related.footer.empty()) return;
      set_cursor_position({top.x, top.y + static_cast<float>(lines - 1) * line_height});
      related_label(ctx, related.footer, source.layout->width);
    };
    MessageLook look = look_of(message, text, signed_in);
    if (places.marked && places.marked->is(*source.server, message.id)) look.marked = mark_left;
    if (text.size() > long_text_bytes) {
      const app::CServer& server = *source.server;
      // Named by the form and by where its text is held too: a head of another form may have the
      // same length, and an edit to a text of the same length is another text.
      const LineForm& laid_out = source.layout->form;
      long_message_label(ctx,
                         fmt::format("{}@{} {} {}{} {}", server.server_id, server.address().text(),
                                     message.id, laid_out.local_time ? "local" : "utc",
                                     laid_out.utc_offset, fmt::ptr(text.data())),
                         line, text, source.layout->width, look);
      offer_message_menu(ctx, line, text);
      footer();
      return;
    }
    const std::size_t text_starts = line.size();
    line += text;
    message_label(ctx, line, text_starts, source.layout->width, own_lines, look);
    offer_message_menu(ctx, std::string_view(line).substr(0, text_starts), text);
    footer();
  };
  const float height = static_cast<float>(total_lines) * line_height +
                       static_cast<float>(total_messages - 1) * spacing +
                       static_cast<float>(total_days + (rule_at ? 1 : 0)) * day_height;
  const std::size_t below = tall_list(total_messages, height, top_of, draw);
  message_menu(ctx);
  if (places.to_end && complete) {
    // A view at the end already asks for no frame.
    if (content_below_view() > 0) {
      scroll_to_end();
      ctx.frame_wanted = true;
    }
    places.to_end = false;
  }
  if (places.marked) {
    if (mark_left > 0) {
      ctx.frame_wanted = true;  // the band fades
    } else {
      places.marked.reset();
    }
  }
  // Kept once the room's view is where it was put (a scroll takes effect a frame later).
  if (places.frames_shown >= 2 && !places.target && !places.to_end && !places.restore) {
    places.places[places.room] = {scroll_offset(), content_below_view() <= 2.0f};
  }
  return below;
}

}  // namespace

void show_message(Context& ctx, const types::ServerAddress& server, std::string_view roomid,
                  std::int64_t id) {
  ctx.panel_state<MessagePlaces>().target = {std::string(roomid), {server, id}, false};
}

void messages(app::VesperApp& app, Context& ctx) {
  // A room chosen in the lists of this frame shows its own draft at once.
  app.follow_drafts();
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
  const std::size_t below_view = message_list(app, ctx);
  keep_up_with_new_messages(app, ctx, below_view);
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
