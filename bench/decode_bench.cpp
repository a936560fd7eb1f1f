// Decoding one large GetMessagesSince answer: the project's typed reader against simdjson's plain
// DOM parse and nlohmann::json, all on the same bytes, in one run.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <simdjson.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bench/machine.hpp"
#include "json/document.hpp"
#include "message_corpus.hpp"
#include "recording_reporter.hpp"
#include "rpc/envelope.hpp"
#include "server/src/types/protocol.hpp"

namespace vesper::bench {
namespace {

constexpr std::size_t message_count = 10'000;
using Answer = rpc::CallResponse<chat::VesperChatResponse>;

// The payload as the connection driver hands it to the reader: in place, followed by the blank
// padding the frame decoder puts after the last payload it holds.
struct PaddedPayload {
  std::vector<char> bytes;
  std::size_t size = 0;

  explicit PaddedPayload(const std::string& payload)
      : bytes(payload.size() + simdjson::SIMDJSON_PADDING, ' '), size(payload.size()) {
    std::copy(payload.begin(), payload.end(), bytes.begin());
  }
  std::string_view view() const { return {bytes.data(), size}; }
};

void typed_decode(benchmark::State& state, const PaddedPayload& payload) {
  json::Parser parser;
  for (auto _ : state) {
    auto answer = json::decode<Answer>(parser, payload.view(), true);
    if (!answer) {
      state.SkipWithError(answer.error().describe().c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size));
}

void simdjson_dom_parse(benchmark::State& state, const PaddedPayload& payload) {
  simdjson::dom::parser parser;
  for (auto _ : state) {
    auto document = parser.parse(payload.bytes.data(), payload.size, false);
    if (document.error()) {
      state.SkipWithError(simdjson::error_message(document.error()));
      break;
    }
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size));
}

void nlohmann_parse(benchmark::State& state, const PaddedPayload& payload) {
  for (auto _ : state) {
    auto document = nlohmann::json::parse(payload.view());
    benchmark::DoNotOptimize(document);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * payload.size));
}

// The benchmark is only meaningful if the typed reader gives back exactly what was written.
bool round_trips(const PaddedPayload& payload, const std::vector<chat::Message>& messages) {
  json::Parser parser;
  const auto answer = json::decode<Answer>(parser, payload.view(), true);
  if (!answer) {
    fmt::print(stderr, "typed decode failed: {}\n", answer.error().describe());
    return false;
  }
  const auto* read =
      answer->message ? std::get_if<chat::responses::GetMessagesSince>(&*answer->message) : nullptr;
  return read != nullptr && read->value && *read->value == messages;
}

}  // namespace
}  // namespace vesper::bench

int main(int argc, char** argv) {
  using namespace vesper::bench;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

  const auto messages = make_messages(message_count);
  const PaddedPayload payload(encode_messages_answer(7, messages));
  if (!round_trips(payload, messages)) {
    fmt::print(stderr, "the typed reader does not reproduce the encoded messages\n");
    return 1;
  }
  fmt::print("GetMessagesSince answer: {} messages, {} bytes ({:.2f} MB)\n", messages.size(),
             payload.size, static_cast<double>(payload.size) / 1e6);

  // Five repetitions of about half a second each; the ratios use the medians, which a busy
  // machine disturbs less than single runs.
  for (auto* run :
       {benchmark::RegisterBenchmark("decode/typed", typed_decode, std::cref(payload)),
        benchmark::RegisterBenchmark("decode/simdjson_dom", simdjson_dom_parse, std::cref(payload)),
        benchmark::RegisterBenchmark("decode/nlohmann", nlohmann_parse, std::cref(payload))}) {
    run->Repetitions(5)->ReportAggregatesOnly(true);
  }

  RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto rate = [&](const char* run) { return reporter.counter(run, "bytes_per_second"); };
  const auto typed = rate("decode/typed");
  const auto raw = rate("decode/simdjson_dom");
  const auto nlohmann = rate("decode/nlohmann");
  const auto print_rate = [](const char* label, std::optional<double> value) {
    if (value) fmt::print("{:<22} {:9.1f} MB/s\n", label, *value / 1e6);
  };
  fmt::print("\nmachine: {}, simdjson kernels: {}\n", machine_line(),
             simdjson::get_active_implementation()->name());
  print_rate("typed decode", typed);
  print_rate("simdjson DOM parse", raw);
  print_rate("nlohmann::json parse", nlohmann);
  if (typed && raw) {
    const double ratio = *typed / *raw;
    fmt::print("typed / simdjson DOM:  {:.2f} (goal >= 0.70: {})\n", ratio,
               ratio >= 0.7 ? "met" : "missed");
  }
  if (typed && nlohmann) fmt::print("typed / nlohmann:      {:.2f}\n", *typed / *nlohmann);
  return 0;
}
