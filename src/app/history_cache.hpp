#pragma once
// The history cache as the application uses it: a writer job on the runtime that owns one
// account's HistoryStore and runs what it is asked in order, every request that has queued up
// meanwhile in one transaction. Nobody waits for it: the GUI thread and the pollers only queue
// requests, and the one read (everything the file holds, at sign-in) comes back as a
// CachedHistory on its own channel, apart from the pollers' EventBatch, since it is no news.

#include <asio/any_io_executor.hpp>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "server/src/types/records.hpp"
#include "src/app/channel.hpp"
#include "src/app/history_store.hpp"

namespace vesper::app {

// What the cache held when the account's cache was opened; empty when it was missing, damaged
// (and set aside), of an older schema, or could not be read.
struct CachedHistory {
  std::uint64_t generation = 0;  // of the HistoryCache that read it
  std::vector<ServerHistory> servers;
};

namespace history_detail {
struct Writer;
}

// Where one event poller hands what it receives, to be kept. Revoked when its server is left or
// the account forgotten, so that an answer still on its way is not kept after that.
class HistorySink {
 public:
  HistorySink() = default;

  // Queues a copy of the messages and the poller's position after them.
  void store(const std::vector<chat::Message>& messages, std::int64_t position) const;
  void revoke() const;
  explicit operator bool() const { return writer_ != nullptr; }

 private:
  friend class HistoryCache;
  HistorySink(std::shared_ptr<history_detail::Writer> writer, HistoryServerKey server)
      : writer_(std::move(writer)),
        server_(std::move(server)),
        revoked_(std::make_shared<std::atomic<bool>>(false)) {}

  std::shared_ptr<history_detail::Writer> writer_;
  HistoryServerKey server_;
  std::shared_ptr<std::atomic<bool>> revoked_;
};

class HistoryCache {
 public:
  // Starts the writer on the runtime: it opens the file (see HistoryStore::open), reads what it
  // holds and sends that, tagged with `generation`, as one CachedHistory.
  HistoryCache(const asio::any_io_executor& executor, std::filesystem::path file,
               std::uint64_t generation, Sender<CachedHistory> sender);

  std::uint64_t generation() const { return generation_; }
  const std::filesystem::path& file() const { return file_; }

  HistorySink sink(HistoryServerKey server) const { return {writer_, std::move(server)}; }
  void forget_server(HistoryServerKey server) const;
  void forget_room(HistoryServerKey server, std::string roomid) const;
  // The account is gone: its files are removed, and nothing is kept from now on.
  void delete_files() const;

  // How many connections read a long history at sign-in: half the cores, at most four, since
  // the runtime and the window go on meanwhile.
  static unsigned readers();

 private:
  std::shared_ptr<history_detail::Writer> writer_;
  std::filesystem::path file_;
  std::uint64_t generation_;
};

}  // namespace vesper::app
