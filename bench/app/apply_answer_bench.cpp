// Applying one event-poller answer of 100 000 messages in the frame step: the time per message,
// and the heap the stored messages take against the size of the answer's JSON on the wire.
//
// Run: bench_apply_answer [messages] [repetitions]

#include <fmt/format.h>
#include <malloc.h>

#include <algorithm>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/app/resident_memory.hpp"
#include "bench/message_corpus.hpp"
#include "bench/processor_flags.hpp"
#include "src/app/vesper_app.hpp"

namespace {

using namespace vesper;

// Bytes currently allocated, not those the allocator keeps for reuse. mallinfo2 reports them as
// size_t, where the older mallinfo's int fields would overflow on large heaps.
std::size_t heap_in_use() {
  return mallinfo2().uordblks;
}

// Copies the messages, leaving the corpus intact for the next run. The server id, domain and port
// match those of the server that apply_once sets up.
app::EventBatch answer_of(const std::vector<chat::Message>& messages) {
  app::EventBatch batch{"lobby", {}, "chat.example.org", 5051};
  batch.events.reserve(messages.size());
  for (const auto& message : messages) {
    batch.events.emplace_back(message.id, chat::events::NewMessage{message});
  }
  return batch;
}

// One run's figures, each divided by the message count. The resident figure can be negative if the
// process shrank meanwhile.
struct Run {
  double nanoseconds_per_message;
  double heap_per_message;
  double resident_per_message;
};

// Each run gets a new application with one server and no messages, so earlier runs add nothing to
// its history. The server's socket is never opened; the chat client is there to fill the member.
Run apply_once(asio::io_context& io, const std::vector<chat::Message>& messages) {
  app::VesperApp application(app::Runtime{io.get_executor(), nullptr});
  application.active_servers.emplace();
  application.active_servers->push_back(
      types::CServer{.chat_client = chat::VesperChatClient(rpc::new_client<chat::ChatService>(
                         rpc::ClientConfig{}, asio::ip::tcp::socket(io))),
                     .server_id = "lobby",
                     .domain = "chat.example.org",
                     .port = 5051});
  // Gives free pages back to the system first, so that leftovers from earlier work don't inflate
  // the resident baseline.
  malloc_trim(0);
  const auto heap_before = heap_in_use();
  const auto resident_before = bench::resident_bytes();

  // Sent before the clock starts, so building and copying the answer isn't timed. It comes after
  // the heap baseline, though, so whatever outlives step() counts as held.
  application.event_channel.sender.send(answer_of(messages));
  const auto start = std::chrono::steady_clock::now();
  application.step();
  const auto elapsed = std::chrono::steady_clock::now() - start;

  malloc_trim(0);
  const auto count = static_cast<double>(messages.size());
  // A frame that stored fewer messages would look fast and small; stopping here keeps such a run
  // out of the figures.
  if (application.active_servers->front().messages.size() != messages.size()) std::abort();
  // For example, 25 ms over 100 000 messages is 250 ns each. The resident values become doubles
  // before the subtraction, so shrinking gives a negative number instead of wrapping around.
  return Run{std::chrono::duration<double, std::nano>(elapsed).count() / count,
             static_cast<double>(heap_in_use() - heap_before) / count,
             static_cast<double>(bench::resident_bytes()) / count -
                 static_cast<double>(resident_before) / count};
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 7;

  const auto messages = bench::make_messages(count);
  // Encoded for its length alone, the yardstick for both memory ratios below.
  const auto json_bytes = bench::encode_messages_answer(1, messages).size();
  const double json_per_message = static_cast<double>(json_bytes) / static_cast<double>(count);

  asio::io_context io;  // never run: applying an answer starts no job
  std::vector<Run> runs;
  for (int i = 0; i < repetitions; ++i)
    runs.push_back(apply_once(io, messages));
  // Later runs reuse the pages the first one freed, so only its growth says what storing takes.
  const double first_resident = runs.front().resident_per_message;
  // Puts the fastest run in front, where the "best" figure is read. It also loses the run order,
  // so first_resident had to be taken before.
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) {
    return a.nanoseconds_per_message < b.nanoseconds_per_message;
  });
  // With 7 runs this is index 3, the fourth fastest; an even number picks the slower of the middle
  // two.
  const auto& median = runs[runs.size() / 2];

  fmt::print("processor flags:                 {}\n", bench::vector_flags());
  fmt::print("messages in the answer:          {}\n", count);
  fmt::print("answer JSON:                     {} bytes, {:.1f} per message\n", json_bytes,
             json_per_message);
  fmt::print("frame step, per message:         {:.1f} ns median, {:.1f} ns best of {}\n",
             median.nanoseconds_per_message, runs.front().nanoseconds_per_message, repetitions);
  // This comes from the run with the median time; it is not a median of the heap figures.
  fmt::print("heap held per stored message:    {:.1f} bytes ({:.2f} x the JSON)\n",
             median.heap_per_message, median.heap_per_message / json_per_message);
  fmt::print("resident growth per message:     {:.1f} bytes ({:.2f} x the JSON), first run\n",
             first_resident, first_resident / json_per_message);
  return 0;
}
