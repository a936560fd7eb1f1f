#include "src/ui/gui/search_window.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "src/app/message_search.hpp"
#include "src/ui/gui/local_days.hpp"
#include "src/ui/gui/message_line.hpp"
#include "src/ui/gui/messages.hpp"
#include "src/ui/gui/related_lines.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui::gui {
namespace {

constexpr const char* window_title = "Search in room";

// Results listed at most: the newest, which is what a reader looks for first.
constexpr std::size_t listed_results = 500;
// Texts folded per frame at most while a room is first taken in: about 10 ms of work, so that
// opening the window on a long history never holds a frame up.
constexpr std::size_t fold_budget = 30'000;
// A match further into its text than this is shown with the text before it cut to this much.
constexpr std::size_t context_before = 24;
// Bytes of text shown after where the shown part starts: a row shows one line, cut to its width.
constexpr std::size_t shown_bytes = 400;

// One server's share of the room, folded for searching.
struct Source {
  types::ServerAddress address;
  std::string server_id;
  bool with_relations = false;
  std::int64_t last_id = 0;  // of the last text taken in, to tell its list from a replacement
  app::FoldedTexts folded;
};

struct Result {
  types::ServerAddress address;
  std::uint32_t position = 0;
  std::int64_t message_id = 0;
  Timestamp time;
  std::string line;  // its head (time and author) and the part of its text shown
  std::vector<TextSpan> found;
};

struct SearchState {
  bool open = false;
  std::string roomid;
  std::string query;
  std::vector<Source> sources;
  std::vector<Result> results;
  std::size_t found = 0;  // in all, listed or not
  bool stale = true;      // the results are not those of the query and texts taken in
  // The result last chosen, shown selected in the list.
  types::ServerAddress picked_address;
  std::int64_t picked_id = 0;
};

// Where the text from `at` on may start without cutting a character.
std::size_t character_start(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80) {
    --at;
  }
  return std::min(at, text.size());
}

// The line of a result: the head the message view gives it, then its text on one line (breaks
// and tabs shown as spaces, so that no part of a text reads as a line of its own), from a little
// before its first match.
Result result_of(const app::CServer& server, std::uint32_t position, const app::SearchQuery& query,
                 bool local_time) {
  const types::MessageView message = server.messages[position];
  Result result{server.address(), position, message.id, message.timestamp, {}, {}};
  if (local_time) {
    const LocalTime time = to_local(message.timestamp);
    std::string head;
    format_local_head(message, time, true, head);
    result.line =
        fmt::format("{:04}-{:02}-{:02} {}", time.date.year, time.date.month, time.date.day, head);
  } else {
    format_message_head(message, result.line);
  }
  const std::string_view text = app::searched_text(message);
  const auto ranges = query.ranges_in(text);
  std::size_t from = 0;
  if (!ranges.empty() && ranges.front().begin > context_before) {
    from = character_start(text, ranges.front().begin - context_before);
    result.line += "…";
  }
  const std::size_t text_starts = result.line.size();
  const std::size_t to = character_start(text, std::min(text.size(), from + shown_bytes));
  for (const char byte : text.substr(from, to - from)) {
    result.line += (byte == '\n' || byte == '\r' || byte == '\t') ? ' ' : byte;
  }
  for (const auto& range : ranges) {
    if (range.end > to) break;
    result.found.push_back({text_starts + range.begin - from, text_starts + range.end - from});
  }
  return result;
}

// Takes in what arrived in the room since the last frame (a part at a time for a long history),
// and forgets what the servers no longer hold.
void take_in(SearchState& state, const app::VesperApp& app, Context& ctx) {
  std::vector<Source> kept;
  std::size_t budget = fold_budget;
  if (app.active_servers) {
    const bool with_relations = app.preferences.replies_edits_reactions;
    for (const auto& server : *app.active_servers) {
      const MessageListing listing = listing_of(server, state.roomid, with_relations);
      const std::span<const std::uint32_t> positions =
          listing.positions ? std::span<const std::uint32_t>(*listing.positions)
                            : std::span<const std::uint32_t>();
      auto found = std::find_if(state.sources.begin(), state.sources.end(), [&](const Source& s) {
        return s.address == server.address() && s.server_id == server.server_id;
      });
      Source source = found != state.sources.end()
                          ? std::move(*found)
                          : Source{server.address(), server.server_id, with_relations, 0, {}};
      const std::size_t taken = source.folded.size();
      const bool replaced =
          source.with_relations != with_relations || taken > positions.size() ||
          (taken > 0 && server.messages[positions[taken - 1]].id != source.last_id);
      if (replaced) {
        source = Source{server.address(), server.server_id, with_relations, 0, {}};
        state.stale = true;
      }
      if (!source.folded.take_in(server.messages, positions, budget)) ctx.frame_wanted = true;
      budget -= std::min(budget, source.folded.size() - std::min(taken, source.folded.size()));
      if (source.folded.size() != taken) state.stale = true;
      if (source.folded.size() > 0) {
        source.last_id = server.messages[positions[source.folded.size() - 1]].id;
      }
      kept.push_back(std::move(source));
    }
  }
  if (kept.size() != state.sources.size()) state.stale = true;
  state.sources = std::move(kept);
}

void find_results(SearchState& state, const app::VesperApp& app) {
  state.results.clear();
  state.found = 0;
  state.stale = false;
  const app::SearchQuery query(state.query);
  if (query.empty() || !app.active_servers) return;
  for (const Source& source : state.sources) {
    const auto server = std::find_if(
        app.active_servers->begin(), app.active_servers->end(),
        [&](const auto& s) { return s.is_at(source.address) && s.server_id == source.server_id; });
    if (server == app.active_servers->end()) continue;
    const auto* positions = listing_of(*server, state.roomid, source.with_relations).positions;
    if (!positions) continue;
    std::size_t found = 0;
    for (const std::uint32_t text : source.folded.find(query, listed_results, found)) {
      state.results.push_back(
          result_of(*server, (*positions)[text], query, app.preferences.local_time));
    }
    state.found += found;
  }
  // The message view lists the room of every server that has it: their results together, newest
  // first.
  std::stable_sort(state.results.begin(), state.results.end(),
                   [](const Result& a, const Result& b) { return b.time < a.time; });
  if (state.results.size() > listed_results) state.results.resize(listed_results);
}

std::string summary(const SearchState& state) {
  if (state.found == 0) return "No message holds this.";
  if (state.found == 1) return "1 message";
  if (state.found <= state.results.size()) return fmt::format("{} messages", state.found);
  return fmt::format("{} messages, the newest {} listed", state.found, state.results.size());
}

void pick(const Result& result, SearchState& state, app::VesperApp& app, Context& ctx) {
  app.selected_room_id = state.roomid;
  state.picked_address = result.address;
  state.picked_id = result.message_id;
  show_message(ctx, result.address, state.roomid, result.message_id);
}

}  // namespace

void open_search(Context& ctx, std::string_view roomid) {
  auto& state = ctx.panel_state<SearchState>();
  if (state.roomid != roomid) {
    const std::string query = std::move(state.query);
    state = {};
    state.query = query;
    state.roomid.assign(roomid);
  }
  state.open = true;
}

void search_shortcut(const app::VesperApp& app, Context& ctx) {
  if (app.selected_room_id.empty() || !ctrl_shortcut_pressed('f')) return;
  open_search(ctx, app.selected_room_id);
}

void search_window(app::VesperApp& app, Context& ctx) {
  auto& state = ctx.panel_state<SearchState>();
  if (!state.open) return;
  {
    FloatingWindow window(ctx, window_title, state.open);
    if (window) {
      take_in(state, app, ctx);
      field_label(ctx, "Find in " + state.roomid);
      same_line(ctx);
      focus_next_when_window_appears(ctx);
      if (text_field(ctx, "search_query", state.query)) state.stale = true;
      if (state.stale) find_results(state, app);
      if (!app::SearchQuery(state.query).empty()) label(ctx, summary(state));
      begin_scroll_area(ctx, "search_results");
      const float row_height = text_line_height() + row_spacing();
      const float width = available_width();
      tall_list(
          state.results.size(),
          state.results.empty()
              ? 0
              : row_height * static_cast<float>(state.results.size()) - row_spacing(),
          [&](std::size_t i) { return row_height * static_cast<float>(i); },
          [&](std::size_t i) {
            const Result& result = state.results[i];
            const bool is_picked =
                state.picked_id == result.message_id && state.picked_address == result.address;
            if (selectable(ctx, result.line, is_picked, width)) pick(result, state, app, ctx);
            mark_found(ctx, result.line, result.found);
          });
      end_scroll_area(ctx);
    }
  }
  if (!state.open) {
    // Closed: the folded texts are not held on to.
    state = {};
  }
}

}  // namespace vesper::ui::gui
