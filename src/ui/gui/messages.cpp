#include "src/ui/gui/messages.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <variant>
#include <vector>

#include "src/ui/gui/chat_jobs.hpp"
#include "src/ui/gui/composer_keys.hpp"
#include "src/ui/gui/message_line.hpp"
#include "src/ui/gui/new_messages.hpp"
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
  const types::TextMessageIndex::Room* room;
  std::uint32_t first_line;  // of the whole list
};

// Messages laid out per frame at most: about 13 ms of work, so that a room with a long history
// never holds a frame up; the rest follows in the next frames.
constexpr std::size_t layout_budget = 10'000;

// Lays out up to `budget` more of the room's messages into `layout`; true once all are.
bool extend(types::TextMessageIndex::Layout& layout, const types::TextMessageIndex::Room& room,
            const std::vector<chat::Message>& messages, std::size_t& budget, std::string& line) {
  std::uint32_t total = layout.total_lines();
  while (layout.lines_up_to.size() < room.positions.size() && budget > 0) {
    format_message_line(messages[room.positions[layout.lines_up_to.size()]], line);
    total += static_cast<std::uint32_t>(wrapped_line_count(line, layout.width));
    layout.lines_up_to.push_back(total);
    --budget;
  }
  if (layout.lines_up_to.size() == room.positions.size()) layout.finished = true;
  return layout.finished && layout.lines_up_to.size() == room.positions.size();
}

// Brings the room's layout towards the width. Appended messages are laid out alone. For another
// width (or text size) a complete layout stays shown while its successor is made, and takes its
// place once done; while a panel edge is dragged the successor starts again every frame, so a
// large room keeps its old layout until the drag ends. False while work is left for next frames.
bool lay_out(types::TextMessageIndex::Room& room, const std::vector<chat::Message>& messages,
             float width, float line_height, std::size_t& budget, std::string& line) {
  const auto fits = [&](const types::TextMessageIndex::Layout& layout) {
    return layout.width == width && layout.line_height == line_height;
  };
  auto& shown = room.layout;
  if (fits(shown)) {
    room.next = {};
    return extend(shown, room, messages, budget, line);
  }
  if (!shown.finished) {
    // Nothing worth keeping on screen: lay out afresh where it is shown, a part per frame.
    shown = {width, line_height, {}, false};
    room.next = {};
    return extend(shown, room, messages, budget, line);
  }
  // Messages appended since the shown layout was finished still join it.
  extend(shown, room, messages, budget, line);
  if (!fits(room.next)) room.next = {width, line_height, {}, false};
  if (!extend(room.next, room, messages, budget, line)) return false;
  shown = std::move(room.next);
  room.next = {};
  return true;
}

// Draws only the messages whose lines are in view: the list is measured in text lines, each
// message taking as many as it needs wrapped at the list's width.
void message_list(app::VesperApp& app, Context& ctx) {
  if (!app.active_servers) return;
  std::string line;
  const float line_height = ImGui::GetTextLineHeight();
  const float width = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  std::size_t budget = layout_budget;
  std::vector<Source> sources;
  std::uint32_t total_lines = 0;
  for (auto& server : *app.active_servers) {
    auto* room = server.text_index.room(app.selected_room_id);
    if (!room || room->positions.empty()) continue;
    if (!lay_out(*room, server.messages, width, line_height, budget, line)) {
      ctx.frame_wanted = true;
    }
    if (room->layout.lines_up_to.empty()) continue;
    sources.push_back({&server, room, total_lines});
    total_lines += room->layout.total_lines();
  }
  if (total_lines == 0) return;

  const float row_pitch = ImGui::GetTextLineHeightWithSpacing();
  const float top = ImGui::GetCursorPosY();
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(total_lines), row_pitch);
  while (clipper.Step()) {
    const auto first = static_cast<std::uint32_t>(clipper.DisplayStart);
    const auto end = static_cast<std::uint32_t>(clipper.DisplayEnd);
    // The source holding the first visible line, then the message within it.
    auto source =
        std::upper_bound(sources.begin(), sources.end(), first,
                         [](std::uint32_t at, const Source& s) { return at < s.first_line; });
    --source;
    for (; source != sources.end() && source->first_line < end; ++source) {
      const auto& layout = source->room->layout;
      const auto& lines_up_to = layout.lines_up_to;
      const std::uint32_t local_first = first > source->first_line ? first - source->first_line : 0;
      auto i = static_cast<std::size_t>(
          std::upper_bound(lines_up_to.begin(), lines_up_to.end(), local_first) -
          lines_up_to.begin());
      for (; i < lines_up_to.size(); ++i) {
        const std::uint32_t starts = source->first_line + (i == 0 ? 0 : lines_up_to[i - 1]);
        if (starts >= end) break;
        const auto& message = source->server->messages[source->room->positions[i]];
        const std::string_view text = format_message_head(message, line);
        ImGui::SetCursorPosY(top + static_cast<float>(starts) * row_pitch);
        // The time and author read left to right; the text in its own direction.
        if (text.size() > long_text_bytes) {
          const app::CServer& server = *source->server;
          wrapped_label(
              ctx,
              fmt::format("{}@{}:{} {}", server.server_id, server.domain, server.port, message.id),
              line, text, layout.width);
          continue;
        }
        const std::size_t text_starts = line.size();
        line += text;
        const std::uint32_t lines = lines_up_to[i] - (i == 0 ? 0 : lines_up_to[i - 1]);
        wrapped_label(ctx, line, layout.width, static_cast<int>(lines), text_starts);
      }
    }
  }
}

}  // namespace

void messages(app::VesperApp& app, Context& ctx) {
  take_back_unsent(app);
  begin_central_panel(ctx, "message_panel");
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 available = ImGui::GetContentRegionAvail();
  const float composer_height =
      multiline_field_height(app.message_text, available.y * composer_max_share);
  const float list_height = std::max(0.0f, available.y - composer_height - style.ItemSpacing.y);

  begin_scroll_area(ctx, "message_list", list_height);
  message_list(app, ctx);
  keep_up_with_new_messages(app, ctx);
  end_scroll_area(ctx);

  // The composer row, right to left: the send button at the right end, on the row's bottom edge,
  // then the field in the width that is left.
  const ImVec2 row = ImGui::GetCursorScreenPos();
  const float row_right = row.x + available.x;
  const float send_width = button_width("✉");
  const float send_height = ImGui::GetFrameHeight();
  ImGui::SetCursorScreenPos(ImVec2(row_right - send_width, row.y + composer_height - send_height));
  const bool send_clicked = button(ctx, "✉", "Send a message");
  if (send_clicked || send_key_pressed(app)) send(app);
  ImGui::SetCursorScreenPos(row);
  multiline_field(ctx, composer_name, app.message_text, "Send a message...",
                  std::max(0.0f, available.x - send_width - style.ItemSpacing.x),
                  available.y * composer_max_share, composer_keys(app, send_clicked));
  end_central_panel(ctx);
}

}  // namespace vesper::ui::gui
