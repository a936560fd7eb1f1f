// Frame time of the whole interface, drawn headless: one frame is ImGui::NewFrame, the GUI's
// update (the frame step, then every panel) and ImGui::Render, with no renderer behind it. The
// message view should cost what is in sight, so a room of 100 000 messages, or a million messages
// stored across many rooms, should draw about as fast as a room of 100; and so should a message of
// a million characters, or the Info window over a server of 100 000 messages.
//
// Run: bench_frame [Google Benchmark flags]

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <malloc.h>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "bench/message_corpus.hpp"
#include "bench/recording_reporter.hpp"
#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"
#include "src/ui/gui/message_line.hpp"
#include "src/ui/gui/update.hpp"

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
  int servers = 1;
  int rooms_per_server = 1;
  int messages_per_room = 100;
  bool only_selected_room_filled = false;  // the others listed, but without messages
  float scroll = 0;  // share of the message list scrolled past: 0 the top, 0.5 the middle
  std::size_t first_message_bytes = 0;  // when set, the first message's text has this length
  bool info_open = false;               // the Info window over the view, with every record
};

std::size_t heap_in_use() {
  return mallinfo2().uordblks;
}

// A VesperApp with its own ImGui context at the window's size (the default font, no renderer),
// signed out, so no job ever starts and the io_context is never run.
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
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int atlas_width = 0, atlas_height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
    warm_up();
    if (shape_.scroll > 0) {
      scroll_message_list(shape_.scroll);
      warm_up();
    }
  }
  ~Scene() { ImGui::DestroyContext(imgui_); }
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  void frame() {
    ImGui::SetCurrentContext(imgui_);
    ImGui::NewFrame();
    ui::gui::update(app_, context_);
    ImGui::Render();
  }

  void warm_up() {
    for (int i = 0; i < warm_up_frames; ++i)
      frame();
  }

  const SceneShape& shape() const { return shape_; }

  // Makes the next frame lay the selected room out from scratch, as a new width or a first look
  // at the room does.
  void forget_layout() {
    for (auto& server : *app_.active_servers) {
      if (auto* room = server.text_index.room(app_.selected_room_id)) {
        room->layout = {};
        room->next = {};
      }
    }
  }

  std::size_t stored_messages() const {
    std::size_t count = 0;
    for (const auto& server : *app_.active_servers)
      count += server.messages.size();
    return count;
  }

  // The selected room's text messages, in the order the view lists them.
  std::vector<const chat::Message*> selected_room_messages() const {
    std::vector<const chat::Message*> listed;
    for (const auto& server : *app_.active_servers) {
      const auto* room = server.text_index.room(app_.selected_room_id);
      if (!room) continue;
      for (const auto position : room->positions)
        listed.push_back(&server.messages[position]);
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

  // One frame with the layout layer's record on: the lines the message view drew.
  std::vector<std::string> drawn_message_lines() {
    ui::FrameRecord record;
    context_.record = &record;
    frame();
    context_.record = nullptr;
    return record.labels(ui::WidgetKind::label, "message_panel");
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
      const bool filled = s == 0 || !shape_.only_selected_room_filled;
      const std::size_t rooms = shape_.only_selected_room_filled ? 1 : server.rooms.size();
      const std::size_t count =
          filled ? rooms * static_cast<std::size_t>(shape_.messages_per_room) : 0;
      server.messages.reserve(count);
      for (std::size_t i = 0; i < count; ++i) {
        chat::Message message = pool[(i / rooms) % pool.size()];
        message.id = static_cast<std::int64_t>(i + 1);
        if (i == 0 && shape_.first_message_bytes > 0) {
          message.data = chat::content::Text{long_text(shape_.first_message_bytes)};
        }
        message.room = server.rooms[i % rooms];
        app::append_message_once(server, std::move(message));
      }
    }
    app_.selected_server_id = servers.front().server_id;
    app_.selected_room_id = servers.front().rooms.front().roomid;
    app_.show_info = shape_.info_open;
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

  SceneShape shape_;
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
  const float line_height = ImGui::GetTextLineHeightWithSpacing();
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
  for (std::size_t i = expected > tolerance ? expected - tolerance : 0;
       i < std::min(listed.size(), expected + tolerance + 1); ++i) {
    ui::gui::format_message_line(*listed[i], line);
    if (line == drawn.front()) {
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
  for (const auto* message : listed) {
    const auto& text = std::get<chat::content::Text>(message->data).text;
    if (text.find('\n') != std::string::npos) ++multi_line;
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
      // The small case with the large one's room list: what the stored messages cost, apart from
      // listing 500 rooms.
      {.name = "frame/room_100_rooms_500",
       .servers = 2,
       .rooms_per_server = 500,
       .messages_per_room = 100,
       .only_selected_room_filled = true},
      // One message of a million characters at the top of the view.
      {.name = "frame/room_100_message_1000000",
       .messages_per_room = 100,
       .first_message_bytes = 1'000'000},
      // The Info window open over the view: the whole record of the server, every message in it.
      {.name = "frame/info_100", .messages_per_room = 100, .info_open = true},
      {.name = "frame/info_100000", .messages_per_room = 100'000, .info_open = true},
  };
  const auto pool = text_pool();
  std::vector<std::unique_ptr<Scene>> scenes;
  for (const auto& shape : shapes) {
    auto& scene = *scenes.emplace_back(std::make_unique<Scene>(shape, pool));
    if (!draws_rows_in_sight(scene)) return 1;
    benchmark::RegisterBenchmark(shape.name.c_str(), frame_time, std::ref(scene))
        ->Repetitions(5)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMicrosecond);
  }

  // The 100 000-message room, laid out again in every frame.
  benchmark::RegisterBenchmark("layout/room_100000", layout_time, std::ref(*scenes[1]))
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
  fmt::print("\n");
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
  ratio("frame/room_100000", "frame/room_100", true);
  ratio("frame/stored_1000000", "frame/room_100", true);
  ratio("frame/room_100000_middle", "frame/room_100", true);
  ratio("frame/stored_1000000", "frame/room_100_rooms_500", false);
  ratio("frame/room_100_rooms_500", "frame/room_100", false);
  ratio("frame/room_100_message_1000000", "frame/room_100", true);
  ratio("frame/info_100000", "frame/info_100", true);
  return 0;
}
