// Frame time of the whole interface, drawn headless: one frame is ImGui::NewFrame, the GUI's
// update (the frame step, then every panel) and ImGui::Render, with no renderer behind it. The
// message view should cost what is in sight, so a room of 100 000 messages, or a million messages
// stored across many rooms, should draw about as fast as a room of 100; and so should a message of
// a million characters, or the Info window over a server of 100 000 messages.
//
// The "fonts/" cases draw with the system's fonts as the window does (text shaped with HarfBuzz,
// wrapped where each script allows, drawn by glyph), growing the atlas between frames: a room of
// 100 000 messages in many scripts against 100 Latin ones, the frame that lays a room of 100 000
// Latin messages out afresh, and the frame that first shows a script (the atlas grown, the frame
// drawn again), with a fresh set of fonts each time so that every face is opened anew.
//
// Run: bench_frame [Google Benchmark flags]

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <malloc.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bench/machine.hpp"
#include "bench/message_corpus.hpp"
#include "bench/recording_reporter.hpp"
#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"
#include "src/ui/fonts.hpp"
#include "src/ui/gui/local_days.hpp"
#include "src/ui/gui/message_heads.hpp"
#include "src/ui/gui/message_layout.hpp"
#include "src/ui/gui/message_line.hpp"
#include "src/ui/gui/update.hpp"
#include "src/ui/utf8.hpp"

namespace vesper::bench {
namespace {

constexpr float window_width = 1280;
constexpr float window_height = 800;
constexpr int warm_up_frames = 10;

// The texts, authors and times of the decode benchmark's corpus, text messages only; every scene
// cycles through them, giving each message its own id and room.
std::vector<chat::Message> text_pool() {
  std::vector<chat::Message> pool;
  for (auto& message : make_messages(14'000)) {
    if (std::holds_alternative<chat::content::Text>(message.data)) {
      pool.push_back(std::move(message));
    }
  }
  return pool;
}

// What one case stores. Each server's messages go to its rooms in turn, interleaved as they would
// arrive; the first room of the first server is the selected one. The k-th message of every room
// carries the pool's k-th text, so the rows in sight at the top of the list are the same in every
// case and only what is stored differs.
struct SceneShape {
  std::string name;
  bool system_fonts = false;  // the window's fonts, grown with the text; else the built-in font
  int servers = 1;
  int rooms_per_server = 1;
  int messages_per_room = 100;
  bool only_selected_room_filled = false;  // the others listed, but without messages
  float scroll = 0;  // share of the message list scrolled past: 0 the top, 0.5 the middle
  std::size_t first_message_bytes = 0;  // when set, the first message's text has this length
  // When set, the second server's id and the selected server's second room id are this long.
  std::size_t long_name_bytes = 0;
  bool info_open = false;   // the Info window over the view, with every record
  bool local_time = false;  // the "Local time" preference on
  // When given, the text of every message of room 1, 2, ...
  std::vector<std::string> room_texts = {};
  // With replies, edits and reactions shown, and stored: every tenth message a reply to the one
  // before, an edit by its author after every seventh, a reaction after every third.
  bool relations = false;
};

std::size_t heap_in_use() {
  return mallinfo2().uordblks;
}

// Texts in the scripts of the world, of a line or a few, to cycle through.
const std::vector<std::string> world_texts = {
    "\u65E5\u672C\u8A9E\u306E\u6587\u7AE0\u3067\u3059\u3002\u4ECA\u65E5\u306F\u3044"
    "\u3044\u5929\u6C17\u3067\u3059\u306D\u3002",
    "\uD55C\uAD6D\uC5B4 \uBB38\uC7A5\uC785\uB2C8\uB2E4. \uC624\uB298 \uB0A0\uC528\uAC00 "
    "\uC88B\uB124\uC694.",
    "\u4E2D\u6587\u53E5\u5B50\uFF0C\u4ECA\u5929\u5929\u6C14\u5F88\u597D\u3002\u6211"
    "\u4EEC\u660E\u5929\u89C1\u3002",
    "\u0645\u0631\u062D\u0628\u0627 \u0628\u0643\u0645 \u0641\u064A \u0627\u0644\u063A"
    "\u0631\u0641\u0629 42 \u0627\u0644\u064A\u0648\u0645",
    "\u05E9\u05DC\u05D5\u05DD \u05DC\u05DB\u05D5\u05DC\u05DD, \u05E0\u05E4\u05D2\u05E9 "
    "\u05D1-10:30 (\u05DE\u05D7\u05E8)",
    "\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC \u03BA\u03B1\u03B9 \u0440\u0443"
    "\u0441\u0441\u043A\u0438\u0439 \u0442\u0435\u043A\u0441\u0442",
    "\u0928\u092E\u0938\u094D\u0924\u0947 \u0926\u0941\u0928\u093F\u092F\u093E \u0E2A"
    "\u0E27\u0E31\u0E2A\u0E14\u0E35",
    "\U0001F600 \U0001F44D\U0001F3FD \U0001F1EB\U0001F1F7 \U0001F389 \U0001F680 \u2764 done",
    "plain Latin text with \u00F1, \u00E9 and \u00FC, as most rooms hold",
};

std::vector<chat::Message> world_pool(const std::vector<chat::Message>& latin) {
  std::vector<chat::Message> pool;
  for (std::size_t i = 0; i < latin.size(); ++i) {
    chat::Message message = latin[i];
    std::string text = world_texts[i % world_texts.size()];
    // Some a few lines long at the list's width.
    for (std::size_t repeat = 0; repeat < i % 4; ++repeat)
      text += " " + world_texts[(i + repeat + 1) % world_texts.size()];
    message.data = chat::content::Text{std::move(text)};
    pool.push_back(std::move(message));
  }
  return pool;
}

// A VesperApp with its own ImGui context at the window's size (no renderer), signed out, so no
// job ever starts and the io_context is never run.
class Scene {
 public:
  Scene(const SceneShape& shape, const std::vector<chat::Message>& pool) : shape_(shape) {
    store_messages(pool);
    imgui_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(imgui_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(window_width, window_height);
    io.DeltaTime = 1.0f / 60;
    io.MousePos = ImVec2(-1, -1);
    if (shape.system_fonts) {
      open_fonts();
    } else {
      io.Fonts->AddFontDefault();
      unsigned char* pixels = nullptr;
      int atlas_width = 0, atlas_height = 0;
      io.Fonts->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
    }
    warm_up();
    // A room opens at its end once it is laid out whole; each case is measured where its share of
    // the list is (the top for most), as a user who scrolled there sees it.
    for (int i = 0; i < 100 && context_.frame_wanted; ++i)
      frame();
    scroll_message_list(shape_.scroll);
    warm_up();
  }
  ~Scene() {
    ImGui::DestroyContext(imgui_);
    fonts_.reset();  // after the atlas, which borrows its font data
  }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // As the window draws one: with the system's fonts, a frame that asks for new characters grows
  // the atlas and is drawn again.
  void frame() {
    ImGui::SetCurrentContext(imgui_);
    draw(true);
    if (fonts_ && (context_.glyphs.has_new() || context_.heading_glyphs.has_new())) {
      build_fonts();
      draw(false);
    }
  }

  // A fresh set of fonts holding only what the interface asks for from the start, as at start-up.
  void open_fonts() {
    ImGui::SetCurrentContext(imgui_);
    fonts_.reset();
    fonts_.emplace(ui::FontCoverage::system());
    context_.glyphs = {};
    context_.heading_glyphs = {};
    build_fonts();
  }

  // Has the fonts hold these characters too, as after a long session.
  void hold(std::string_view text) {
    ImGui::SetCurrentContext(imgui_);
    context_.glyphs.note(text);
    build_fonts();
  }

  // Selects another room of the first server.
  void select_room(std::size_t room) {
    app_.selected_room_id = app_.active_servers->front().rooms.at(room).roomid;
  }

  void warm_up() {
    for (int i = 0; i < warm_up_frames; ++i)
      frame();
  }

  const SceneShape& shape() const { return shape_; }

  // Makes the next frame lay the selected room out from scratch, as a new width or a first look
  // at the room does.
  void forget_layout() { context_.panel_state<ui::gui::MessageLayouts>().clear(); }

  std::size_t stored_messages() const {
    std::size_t count = 0;
    for (const auto& server : *app_.active_servers)
      count += server.messages.size();
    return count;
  }

  // The selected room's listed messages, in the order the view lists them.
  std::vector<types::MessageView> selected_room_messages() const {
    std::vector<types::MessageView> listed;
    for (const auto& server : *app_.active_servers) {
      const auto* texts = server.text_index.room(app_.selected_room_id);
      const auto* related = server.relations.room(app_.selected_room_id);
      const auto* positions = shape_.relations ? (related ? &related->positions : nullptr)
                                               : (texts ? &texts->positions : nullptr);
      if (!positions) continue;
      for (const auto position : *positions)
        listed.push_back(server.messages[position]);
    }
    return listed;
  }

  // Heap that an index of every stored message takes, built again beside the scene's own, per
  // message.
  double index_bytes_per_message() const {
    malloc_trim(0);
    const auto before = heap_in_use();
    std::vector<types::TextMessageIndex> indexes;
    indexes.reserve(app_.active_servers->size());
    for (const auto& server : *app_.active_servers) {
      auto& index = indexes.emplace_back();
      for (std::size_t i = 0; i < server.messages.size(); ++i)
        index.add(server.messages[i], static_cast<std::uint32_t>(i));
    }
    const auto after = heap_in_use();
    return static_cast<double>(after - before) / static_cast<double>(stored_messages());
  }

  // The same for the index of what messages say about one another.
  double relations_bytes_per_message() const {
    malloc_trim(0);
    const auto before = heap_in_use();
    std::vector<types::MessageRelations> indexes(app_.active_servers->size());
    for (std::size_t s = 0; s < indexes.size(); ++s) {
      const auto& messages = (*app_.active_servers)[s].messages;
      for (std::size_t i = 0; i < messages.size(); ++i)
        indexes[s].add(messages, static_cast<std::uint32_t>(i));
    }
    const auto after = heap_in_use();
    return static_cast<double>(after - before) / static_cast<double>(stored_messages());
  }

  // One frame with the layout layer's record on.
  ui::FrameRecord recorded_frame() {
    ui::FrameRecord record;
    context_.record = &record;
    frame();
    context_.record = nullptr;
    return record;
  }

  // The lines the message view drew.
  std::vector<std::string> drawn_message_lines() {
    return recorded_frame().labels(ui::WidgetKind::label, "message_panel");
  }

  // Whether the last frame asked for glyphs the atlas did not hold.
  bool lacked_glyphs() const {
    return context_.glyphs.has_new() || context_.heading_glyphs.has_new();
  }

 private:
  void store_messages(const std::vector<chat::Message>& pool) {
    auto& servers = app_.active_servers.emplace();
    for (int s = 0; s < shape_.servers; ++s) {
      auto& server = servers.emplace_back(
          types::CServer{.chat_client = chat::VesperChatClient(rpc::new_client<chat::ChatService>(
                             rpc::ClientConfig{}, asio::ip::tcp::socket(io_))),
                         .server_id = fmt::format("server-{}", s),
                         .domain = "chat.example.org",
                         .port = static_cast<std::uint16_t>(5051 + s)});
      for (int r = 0; r < shape_.rooms_per_server; ++r) {
        server.rooms.push_back(chat::Room{
            .id = r + 1, .roomid = fmt::format("room-{}", s * shape_.rooms_per_server + r)});
      }
      if (shape_.long_name_bytes > 0) {
        const std::string long_name(shape_.long_name_bytes, 'n');
        if (s == 1) server.server_id += long_name;
        if (s == 0 && server.rooms.size() > 1) server.rooms[1].roomid += long_name;
      }
      const bool filled = s == 0 || !shape_.only_selected_room_filled;
      const std::size_t rooms = shape_.only_selected_room_filled ? 1 : server.rooms.size();
      const std::size_t count =
          filled ? rooms * static_cast<std::size_t>(shape_.messages_per_room) : 0;
      server.messages.reserve(count);
      std::int64_t next_id = 1;
      for (std::size_t i = 0; i < count; ++i) {
        chat::Message message = pool[(i / rooms) % pool.size()];
        message.id = next_id++;
        if (i == 0 && shape_.first_message_bytes > 0) {
          message.data = chat::content::Text{long_text(shape_.first_message_bytes)};
        }
        message.room = server.rooms[i % rooms];
        if (i % rooms > 0 && i % rooms <= shape_.room_texts.size()) {
          message.data = chat::content::Text{shape_.room_texts[i % rooms - 1]};
        }
        if (!shape_.relations) {
          app::append_message_once(server, std::move(message));
          continue;
        }
        const std::int64_t id = message.id;
        if (i % 10 == 9) {
          auto& text = std::get<chat::content::Text>(message.data).text;
          message.data = chat::content::Reply{id - 1, std::move(text)};
        }
        chat::Message edit = message;
        chat::Message reaction = message;
        app::append_message_once(server, std::move(message));
        if (i % 7 == 3) {
          edit.id = next_id++;
          edit.data = chat::content::Edit{id, "edited: a text of about the same length"};
          app::append_message_once(server, std::move(edit));
        }
        if (i % 3 == 0) {
          reaction.id = next_id++;
          reaction.user.userid = "@reader:chat.example.org";
          reaction.data = chat::content::Reaction{id, i % 2 ? "👍" : "🎉"};
          app::append_message_once(server, std::move(reaction));
        }
      }
    }
    app_.selected_server_id = servers.front().server_id;
    app_.selected_room_id = servers.front().rooms.front().roomid;
    app_.show_info = shape_.info_open;
    app_.preferences.local_time = shape_.local_time;
    app_.preferences.replies_edits_reactions = shape_.relations;
  }

  // Words of the pool's kind, wrapped by the view at its width.
  static std::string long_text(std::size_t bytes) {
    std::string text;
    text.reserve(bytes + 16);
    while (text.size() < bytes)
      text += "a long message, written without end ";
    text.resize(bytes);
    return text;
  }

  // Scrolls the message list as its scroll bar would, to a share of its length; the list's window
  // is the message panel's child "message_list".
  void scroll_message_list(float share) {
    ImGuiContext& g = *imgui_;
    for (ImGuiWindow* window : g.Windows) {
      if (std::string_view(window->Name).find("/message_list") == std::string_view::npos) continue;
      ImGui::SetScrollY(window, window->ScrollMax.y * share);
      return;
    }
  }

  void draw(bool redraw_allowed) {
    ImGui::NewFrame();
    context_.redraw_allowed = redraw_allowed;
    ui::gui::update(app_, context_);
    ImGui::Render();
  }

  void build_fonts() {
    const ui::FontResult result =
        fonts_->build(*ImGui::GetIO().Fonts, 1.0f, context_.glyphs, context_.heading_glyphs);
    context_.heading_font = result.heading;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);  // as the upload does
  }

  SceneShape shape_;
  std::optional<ui::FontSet> fonts_;
  asio::io_context io_;
  app::VesperApp app_{app::Runtime{io_.get_executor(), nullptr}};
  ui::Context context_;
  ImGuiContext* imgui_ = nullptr;
};

// The benchmark only means something if the view drew the selected room's rows in sight, from
// where the list was scrolled to, and no more than fit.
bool draws_rows_in_sight(Scene& scene) {
  const auto listed = scene.selected_room_messages();
  const auto drawn = scene.drawn_message_lines();
  const auto& shape = scene.shape();
  if (listed.size() != static_cast<std::size_t>(shape.messages_per_room)) {
    fmt::print(stderr, "{}: the selected room lists {} messages\n", shape.name, listed.size());
    return false;
  }
  // A reply's quote and the line below a message sit as close as a text's own lines.
  const float line_height =
      shape.relations ? ImGui::GetTextLineHeight() : ImGui::GetTextLineHeightWithSpacing();
  const auto fit = static_cast<std::size_t>(window_height / line_height) + 2;
  if (drawn.empty() || drawn.size() > fit) {
    fmt::print(stderr, "{}: {} rows drawn (at most {} fit)\n", shape.name, drawn.size(), fit);
    return false;
  }
  // The first row drawn is near the scrolled-to share of the list.
  const auto expected = static_cast<std::size_t>(shape.scroll * static_cast<float>(listed.size()));
  const std::size_t tolerance = listed.size() / 50;
  std::string line;
  std::optional<std::size_t> first;
  const ui::gui::LineForm form =
      ui::gui::line_form(shape.local_time, ui::gui::to_local(vesper::current_time()));
  // The first message line: the first drawn row may be a day separator or a quote above it.
  const auto first_rows = drawn.begin() + std::min<std::ptrdiff_t>(3, std::ssize(drawn));
  for (std::size_t i = expected > tolerance ? expected - tolerance : 0;
       i < std::min(listed.size(), expected + tolerance + 1); ++i) {
    const types::MessageView* before = i == 0 ? nullptr : &listed[i - 1];
    const auto time = ui::gui::to_local(listed[i].timestamp);
    const bool starts_day = !before || ui::gui::to_local(before->timestamp).date != time.date;
    const std::string_view text =
        ui::gui::format_listed_head(listed[i], before, starts_day, time, form, line);
    line += text;
    if (std::find(drawn.begin(), first_rows, line) != first_rows) {
      first = i;
      break;
    }
  }
  if (!first) {
    fmt::print(stderr, "{}: the first row drawn is not message {} (within {}): \"{}\"\n",
               shape.name, expected, tolerance, drawn.front());
    return false;
  }
  std::size_t multi_line = 0;
  for (const auto& message : listed) {
    std::string line_of_it;
    const std::string_view text = ui::gui::format_message_head(message, line_of_it);
    if (text.find('\n') != std::string_view::npos) ++multi_line;
  }
  std::size_t characters = 0;
  for (const auto& row : drawn)
    characters += row.size();
  fmt::print(
      "{}: {} stored in {} room(s) of {} server(s); the selected room holds {} ({} multi-line); "
      "{} rows drawn from #{}, {} bytes of text",
      shape.name, scene.stored_messages(), shape.servers * shape.rooms_per_server, shape.servers,
      listed.size(), multi_line, drawn.size(), *first, characters);
  // Too few allocations below this for the heap's figure to mean anything.
  if (scene.stored_messages() >= 10'000) {
    fmt::print("; index {:.1f} bytes per stored message", scene.index_bytes_per_message());
    fmt::print(", relations {:.1f}", scene.relations_bytes_per_message());
  }
  fmt::print("\n");
  return true;
}

void frame_time(benchmark::State& state, Scene& scene) {
  scene.warm_up();
  for (auto _ : state)
    scene.frame();
  state.SetItemsProcessed(state.iterations());
}

// A frame in which the view lays a room out from scratch: it wraps at most a frame's share of the
// messages, and the rest follows in later frames.
void layout_time(benchmark::State& state, Scene& scene) {
  scene.warm_up();
  for (auto _ : state) {
    scene.forget_layout();
    scene.frame();
  }
  state.SetItemsProcessed(state.iterations());
}

// The frame that shows a room again after another was shown: its layout, and the lines of the long
// message in view, are kept, so it costs what drawing the view does.
void reopen_time(benchmark::State& state, Scene& scene) {
  scene.warm_up();
  for (auto _ : state) {
    state.PauseTiming();
    scene.select_room(1);
    scene.warm_up();
    scene.select_room(0);
    state.ResumeTiming();
    scene.frame();
  }
  state.SetItemsProcessed(state.iterations());
}

// The frame that first shows a script, from a start in which only Latin text was drawn: the room
// holding it is selected, the frame asks for its characters, the atlas grows (opening the faces
// that draw them) and the frame is drawn again. Milliseconds, one figure per fresh set of fonts.
std::optional<std::vector<double>> growth_frames(Scene& scene, std::size_t room, int runs,
                                                 std::string_view held = {}) {
  std::vector<double> took;
  for (int run = 0; run < runs; ++run) {
    scene.select_room(0);
    scene.open_fonts();
    if (!held.empty()) scene.hold(held);
    scene.warm_up();
    scene.select_room(room);
    const auto started = std::chrono::steady_clock::now();
    scene.frame();
    took.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count());
  }
  // The figure means something only if the frame showed the script, and with its own glyphs:
  // none drawn as a box, none the atlas still lacked.
  const ui::FrameRecord shown = scene.recorded_frame();
  const auto lines = shown.labels(ui::WidgetKind::label, "message_panel");
  if (lines.empty() || !lines.front().ends_with(world_texts[room - 1]) ||
      shown.replacement_glyphs != 0 || scene.lacked_glyphs()) {
    fmt::print(stderr, "room {}: {} lines, {} replacement glyphs, {}, first \"{}\"\n", room,
               lines.size(), shown.replacement_glyphs,
               scene.lacked_glyphs() ? "glyphs lacking" : "no glyph lacking",
               lines.empty() ? "" : lines.front());
    return std::nullopt;
  }
  return took;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace
}  // namespace vesper::bench

int main(int argc, char** argv) {
  using namespace vesper::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const std::vector<SceneShape> shapes{
      {.name = "frame/room_100", .messages_per_room = 100},
      {.name = "frame/room_100000", .messages_per_room = 100'000},
      {.name = "frame/stored_1000000",
       .servers = 2,
       .rooms_per_server = 500,
       .messages_per_room = 1000},
      {.name = "frame/room_100000_middle", .messages_per_room = 100'000, .scroll = 0.5f},
      // Replies, edits and reactions shown, and a share of them stored.
      {.name = "frame/relations_room_100", .messages_per_room = 100, .relations = true},
      {.name = "frame/relations_room_100000", .messages_per_room = 100'000, .relations = true},
      {.name = "frame/relations_room_100000_middle",
       .messages_per_room = 100'000,
       .scroll = 0.5f,
       .relations = true},
      // The small case with the large one's room list: what the stored messages cost, apart from
      // listing 500 rooms.
      {.name = "frame/room_100_rooms_500",
       .servers = 2,
       .rooms_per_server = 500,
       .messages_per_room = 100,
       .only_selected_room_filled = true},
      // A server id and a room id of a million characters in the side lists, against the same
      // lists of short names.
      {.name = "frame/room_100_short_names",
       .servers = 2,
       .rooms_per_server = 2,
       .messages_per_room = 100,
       .only_selected_room_filled = true},
      {.name = "frame/room_100_long_names",
       .servers = 2,
       .rooms_per_server = 2,
       .messages_per_room = 100,
       .only_selected_room_filled = true,
       .long_name_bytes = 1'000'000},
      // One message of a million characters at the top of the view.
      {.name = "frame/room_100_message_1000000",
       .messages_per_room = 100,
       .first_message_bytes = 1'000'000},
      // The Info window open over the view: the whole record of the server, every message in it.
      {.name = "frame/info_100", .messages_per_room = 100, .info_open = true},
      {.name = "frame/info_100000", .messages_per_room = 100'000, .info_open = true},
      // Local times, a separator above each day and authors named once per run.
      {.name = "frame/room_100_local", .messages_per_room = 100, .local_time = true},
      {.name = "frame/room_100000_local", .messages_per_room = 100'000, .local_time = true},
  };
  const auto pool = text_pool();
  const auto world = world_pool(pool);
  const std::vector<SceneShape> font_shapes{
      {.name = "fonts/room_100_latin", .system_fonts = true, .messages_per_room = 100},
      {.name = "fonts/room_100000_world", .system_fonts = true, .messages_per_room = 100'000},
      // What the scripts cost apart from the room's size.
      {.name = "fonts/room_100_world", .system_fonts = true, .messages_per_room = 100},
      // Laid out afresh in every frame of its layout case: wrapping Latin in the window's fonts.
      {.name = "fonts/room_100000_latin", .system_fonts = true, .messages_per_room = 100'000},
  };
  std::vector<std::unique_ptr<Scene>> scenes;
  for (const auto& shape : font_shapes) {
    auto& scene = *scenes.emplace_back(
        std::make_unique<Scene>(shape, shape.name.ends_with("latin") ? pool : world));
    if (!draws_rows_in_sight(scene)) return 1;
    benchmark::RegisterBenchmark(shape.name.c_str(), frame_time, std::ref(scene))
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
  }
  for (const auto& shape : shapes) {
    auto& scene = *scenes.emplace_back(std::make_unique<Scene>(shape, pool));
    if (!draws_rows_in_sight(scene)) return 1;
    benchmark::RegisterBenchmark(shape.name.c_str(), frame_time, std::ref(scene))
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
  }

  // A room holding one message of 16 MiB, shown again.
  const SceneShape reopened{.name = "reopen/message_16MiB",
                            .rooms_per_server = 2,
                            .messages_per_room = 1,
                            .first_message_bytes = 16u << 20};
  auto& reopened_scene = *scenes.emplace_back(std::make_unique<Scene>(reopened, pool));
  benchmark::RegisterBenchmark(reopened.name.c_str(), reopen_time, std::ref(reopened_scene))
      ->Iterations(10)
      ->Unit(benchmark::kMillisecond);

  // The 100 000-message room, laid out again in every frame.
  const auto scene_named = [&](std::string_view name) -> Scene& {
    return **std::find_if(scenes.begin(), scenes.end(),
                          [&](const auto& scene) { return scene->shape().name == name; });
  };
  benchmark::RegisterBenchmark("layout/room_100000", layout_time,
                               std::ref(scene_named("frame/room_100000")))
      ->Iterations(10)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("layout/room_100000_local", layout_time,
                               std::ref(scene_named("frame/room_100000_local")))
      ->Iterations(10)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("layout/relations_room_100000", layout_time,
                               std::ref(scene_named("frame/relations_room_100000")))
      ->Iterations(10)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("layout/fonts_room_100000_latin", layout_time,
                               std::ref(scene_named("fonts/room_100000_latin")))
      ->Iterations(10)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("layout/fonts_room_100000_world", layout_time,
                               std::ref(scene_named("fonts/room_100000_world")))
      ->Iterations(10)
      ->Unit(benchmark::kMillisecond);

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // Frames per CPU second, turned back into the median CPU time of one frame.
  const auto frame_us = [&](const std::string& name) -> std::optional<double> {
    const auto rate = reporter.counter(name + "/", "items_per_second");
    if (!rate || *rate <= 0) return std::nullopt;
    return 1e6 / *rate;
  };
  fmt::print("\nmachine: {}\n", machine_line());
  for (const auto& shape : font_shapes) {
    if (const auto time = frame_us(shape.name)) {
      fmt::print("{:<26} {:8.1f} us per frame\n", shape.name, *time);
    }
  }
  for (const auto& shape : shapes) {
    if (const auto time = frame_us(shape.name)) {
      fmt::print("{:<26} {:8.1f} us per frame\n", shape.name, *time);
    }
  }
  const auto ratio = [&](const char* large, const char* small, bool goal) {
    const auto large_time = frame_us(large);
    const auto small_time = frame_us(small);
    if (!large_time || !small_time) return;
    const double value = *large_time / *small_time;
    fmt::print("{} / {}: {:.2f}", large, small, value);
    if (goal) fmt::print(" (goal <= 1.50: {})", value <= 1.5 ? "met" : "missed");
    fmt::print("\n");
  };
  ratio("fonts/room_100000_world", "fonts/room_100_latin", true);
  ratio("fonts/room_100000_world", "fonts/room_100_world", false);
  ratio("frame/room_100000", "frame/room_100", true);
  ratio("frame/stored_1000000", "frame/room_100", true);
  ratio("frame/room_100000_middle", "frame/room_100", true);
  ratio("frame/relations_room_100000", "frame/relations_room_100", true);
  ratio("frame/relations_room_100000_middle", "frame/relations_room_100", true);
  ratio("frame/relations_room_100", "frame/room_100", false);
  ratio("frame/stored_1000000", "frame/room_100_rooms_500", false);
  ratio("frame/room_100_rooms_500", "frame/room_100", false);
  ratio("frame/room_100_message_1000000", "frame/room_100", true);
  if (const auto long_names = frame_us("frame/room_100_long_names")) {
    if (const auto short_names = frame_us("frame/room_100_short_names")) {
      const double value = *long_names / *short_names;
      fmt::print("frame/room_100_long_names / frame/room_100_short_names: {:.2f} (goal <= 2: {})\n",
                 value, value <= 2 ? "met" : "missed");
    }
  }
  ratio("frame/info_100000", "frame/info_100", true);
  ratio("frame/room_100000_local", "frame/room_100_local", true);
  ratio("frame/room_100000_local", "frame/room_100", true);
  ratio("frame/room_100_local", "frame/room_100", false);
  // A frame that lays a room out afresh: as many messages wrapped as one frame takes.
  for (const char* name :
       {"layout/room_100000", "layout/fonts_room_100000_latin", "layout/fonts_room_100000_world"}) {
    if (const auto time = frame_us(name)) {
      fmt::print("{:<32} {:8.2f} ms per frame laying out\n", name, *time / 1000);
    }
  }

  // One room per script beside the Latin one, each holding that script's text only.
  SceneShape growth_shape{.name = "fonts/growth",
                          .system_fonts = true,
                          .rooms_per_server = 1 + 9,
                          .messages_per_room = 20};
  growth_shape.room_texts = world_texts;
  Scene growth(growth_shape, pool);
  const char* const scripts[] = {"Japanese",
                                 "Korean",
                                 "Chinese",
                                 "Arabic",
                                 "Hebrew",
                                 "Greek and Cyrillic",
                                 "Devanagari and Thai",
                                 "emoji",
                                 "Latin-1"};
  bool met = true;
  for (std::size_t script = 0; script < 9; ++script) {
    const auto measured = growth_frames(growth, script + 1, 7);
    if (!measured) return 1;
    const auto& took = *measured;
    const double worst = *std::max_element(took.begin(), took.end());
    met = met && worst <= 50.0;
    fmt::print("fonts/growth {:<20} first frame showing it: median {:5.1f} ms, worst {:5.1f} ms\n",
               scripts[script], median(took), worst);
  }
  // The atlas is built anew when it grows: the more it holds, the longer that takes.
  std::string ideographs;
  for (char32_t c = 0x4E00; c < 0x4E00 + 3000; ++c)
    vesper::ui::append_utf8(ideographs, c);
  for (const std::size_t script : {std::size_t{4}, std::size_t{8}}) {
    const auto measured = growth_frames(growth, script, 5, ideographs);
    if (!measured) return 1;
    const double worst = *std::max_element(measured->begin(), measured->end());
    met = met && worst <= 50.0;
    fmt::print(
        "fonts/growth {:<20} with 3000 ideographs held: median {:5.1f} ms, worst {:5.1f} ms\n",
        scripts[script - 1], median(*measured), worst);
  }
  fmt::print("growth frame (goal <= 50 ms): {}\n", met ? "met" : "missed");
  return 0;
}
