// Searching one room of 100 000 held messages as the search window does on every change of its
// field, over the texts it folded once (FoldedTexts), for a query that finds little and for one
// that finds much; beside it, the same queries folding every text each time (search_messages),
// and the one-time folding itself. Chat text as the decode benchmark's corpus has it, and the
// same in Cyrillic and Greek, where every character goes through the folding tables.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <numeric>
#include <string>
#include <vector>

#include "bench/message_corpus.hpp"
#include "bench/recording_reporter.hpp"
#include "src/app/message_search.hpp"

namespace vesper::bench {
namespace {

constexpr std::size_t message_count = 100'000;
constexpr std::size_t shown_results = 500;  // as many as the window lists

// Held as a server holds them, which is what the search window reads.
struct Room {
  types::HeldMessages messages;
  std::vector<std::uint32_t> positions;
  app::FoldedTexts folded;
};

Room one_room(const std::vector<chat::Message>& records) {
  Room room;
  for (const auto& record : records)
    room.messages.push_back(record);
  room.positions.resize(room.messages.size());
  std::iota(room.positions.begin(), room.positions.end(), 0u);
  room.folded.take_in(room.messages, room.positions, room.positions.size());
  return room;
}

// The corpus's words put into other scripts, with their capitals and accents.
std::string in_cyrillic_and_greek(std::string_view text) {
  std::string out;
  for (char byte : text) {
    switch (byte) {
      case 'a':
        out += "а";
        break;
      case 'e':
        out += "Е";
        break;
      case 'h':
        out += "ή";
        break;
      case 'l':
        out += "λ";
        break;
      case 'o':
        out += "ό";
        break;
      case 't':
        out += "т";
        break;
      case 'r':
        out += "Р";
        break;
      case 's':
        out += "ς";
        break;
      default:
        out += byte;
    }
  }
  return out;
}

Room non_latin_room() {
  auto messages = make_messages(message_count);
  for (auto& message : messages) {
    if (auto* text = std::get_if<chat::content::Text>(&message.data)) {
      text->text = in_cyrillic_and_greek(text->text);
    }
  }
  return one_room(std::move(messages));
}

void search_folded(benchmark::State& state, const Room& room, std::string query) {
  std::size_t found = 0;
  for (auto _ : state) {
    const auto hits = room.folded.find(app::SearchQuery(query), shown_results, found);
    benchmark::DoNotOptimize(hits);
  }
  state.counters["found"] = static_cast<double>(found);
  state.counters["ms_per_query"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void fold_room(benchmark::State& state, const Room& room) {
  for (auto _ : state) {
    app::FoldedTexts folded;
    folded.take_in(room.messages, room.positions, room.positions.size());
    benchmark::DoNotOptimize(folded);
  }
  state.counters["ms_per_query"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void search_unfolded(benchmark::State& state, const Room& room, std::string query) {
  std::size_t found = 0;
  for (auto _ : state) {
    const auto hits =
        search_messages(room.messages, room.positions, app::SearchQuery(query), shown_results);
    found = hits.size();
    benchmark::DoNotOptimize(hits);
  }
  state.counters["found"] = static_cast<double>(found);
  state.counters["ms_per_query"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-3,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace
}  // namespace vesper::bench

int main(int argc, char** argv) {
  using namespace vesper::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const Room latin = one_room(make_messages(message_count));
  const Room non_latin = non_latin_room();
  const std::vector<std::pair<std::string, std::pair<const Room*, std::string>>> queries = {
      {"latin/absent", {&latin, "no such words"}},
      {"latin/rare_accented", {&latin, "CAFE"}},
      {"latin/rare_cjk", {&latin, "日本"}},
      {"latin/common", {&latin, "release"}},
      {"non_latin/absent", {&non_latin, "ничего"}},  // "hello" as the corpus was turned: Greek eta,
                                                     // Cyrillic ie, Greek lambdas and omicron.
      {"non_latin/common", {&non_latin, "Η\u0415ΛΛΟ"}},
  };
  std::vector<std::string> names;
  const auto repeated = [](benchmark::internal::Benchmark* run) {
    run->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
  };
  for (const auto& [name, run] : queries) {
    names.push_back("search/" + name);
    repeated(benchmark::RegisterBenchmark(names.back().c_str(), search_folded,
                                          std::cref(*run.first), run.second));
  }
  for (const auto& [name, run] : queries) {
    names.push_back("unfolded/" + name);
    repeated(benchmark::RegisterBenchmark(names.back().c_str(), search_unfolded,
                                          std::cref(*run.first), run.second));
  }
  for (const auto& [name, room] :
       {std::pair{"latin", &latin}, std::pair{"non_latin", &non_latin}}) {
    names.push_back(std::string("fold_once/") + name);
    repeated(benchmark::RegisterBenchmark(names.back().c_str(), fold_room, std::cref(*room)));
  }

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  fmt::print("\n{} messages in one room, at most {} results listed; goal <= 30 ms per query\n",
             message_count, shown_results);
  for (const auto& [name, room] :
       {std::pair{"latin", &latin}, std::pair{"non_latin", &non_latin}}) {
    std::size_t text_bytes = 0;
    for (const auto& message : room->messages)
      text_bytes += vesper::app::searched_text(message).size();
    fmt::print("folded texts held while the window is open ({}): {:.1f} MB for {:.1f} MB of text\n",
               name, static_cast<double>(room->folded.bytes()) / 1e6,
               static_cast<double>(text_bytes) / 1e6);
  }
  for (const auto& name : names) {
    const auto ms = reporter.counter(name, "ms_per_query");
    if (!ms) continue;
    const auto found = reporter.counter(name, "found");
    const bool a_query = name.rfind("fold_once/", 0) != 0;
    fmt::print(
        "{:<32} {:7.2f} ms  {}\n", name, *ms,
        a_query ? fmt::format("{:6.0f} found  {}", found.value_or(0), *ms <= 30 ? "met" : "missed")
                : std::string("once, a part per frame"));
  }
  return 0;
}
