/*
 * Keeps the message cache file up to date off the caller's path: calls on the sink or cache become
 * requests in a list, and one writer works through them in order on an asio strand. The load
 * queued by the cache's constructor comes first and opens the store that later writes need. Writes
 * queued together share a transaction, which is finished before a load or a deletion. After a
 * failure the store is usually left closed and further writes are dropped, while a load still gets
 * its answer, with no servers in it.
 */
#include "src/app/history_cache.hpp"

#include <algorithm>
#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

#include "shared/log.hpp"
#include "src/app/job_machinery.hpp"

namespace vesper::app {
namespace history_detail {
namespace {

namespace fs = std::filesystem;

struct Load {
  std::uint64_t generation;
  Sender<CachedHistory> sender;
};
struct Store {
  HistoryServerKey server;
  std::vector<chat::Message> messages;
  std::int64_t position;
  // Shared with the sink that queued the messages, so that revoking the sink also stops a store
  // still waiting in the list.
  std::shared_ptr<std::atomic<bool>> revoked;
};
struct ForgetServer {
  HistoryServerKey server;
};
struct ForgetRoom {
  HistoryServerKey server;
  std::string roomid;
};
struct DeleteFiles {};

using Request = std::variant<Load, Store, ForgetServer, ForgetRoom, DeleteFiles>;

}  // namespace

struct Writer : std::enable_shared_from_this<Writer> {
  Writer(const asio::any_io_executor& executor, fs::path file_in)
      : strand(asio::make_strand(executor)),
        file(std::move(file_in)),
        log(vesper::log::get(job::app_log_target)) {}

  // Can be called from any thread. Only the request that finds `scheduled` false posts a run:
  // three requests queued before the strand gets to them cause one post and are handled as one
  // batch.
  void queue(Request request) {
    bool schedule = false;
    {
      std::lock_guard lock(mutex);
      pending.push_back(std::move(request));
      schedule = !scheduled;
      scheduled = true;
    }
    // The posted handler owns a reference, so requests already queued are still carried out after
    // the last outside owner lets go of the writer.
    if (schedule) asio::post(strand, [self = shared_from_this()] { self->run_pending(); });
  }

  // On the strand: whatever queued up since the last run, writes in one transaction.
  void run_pending() {
    std::vector<Request> batch;
    {
      std::lock_guard lock(mutex);
      // Taking the list and clearing the flag under one lock means that a request arriving later
      // posts a run of its own and cannot be left waiting.
      batch.swap(pending);
      scheduled = false;
    }
    for (auto& request : batch) {
      if (auto* load = std::get_if<Load>(&request)) {
        // Loading replaces the store and begins a read transaction of its own, so the open one has
        // to end first.
        finish_transaction();
        run_load(std::move(*load));
      } else if (std::holds_alternative<DeleteFiles>(request)) {
        finish_transaction();
        close_for_good();
        if (!HistoryStore::remove_files(file)) {
          log->error("The message cache {} could not be removed", file.string());
        }
      } else if (store) {
        try {
          // Opened by the first write that needs it. For store, store, load, store in one batch,
          // the first two commit together before the load and the last one commits at the end.
          if (!transaction) transaction.emplace(store->database());
          run_write(std::move(request));
        } catch (const sqlite::StorageError& error) {
          fail(error);
        } catch (const std::exception& error) {
          fail(sqlite::StorageError(error.what()));
        }
      }
    }
    finish_transaction();
  }

  void run_write(Request request) {
    if (auto* kept = std::get_if<Store>(&request)) {
      // Looked at again here because the sink may have been revoked after it queued this.
      if (!*kept->revoked) store->store(kept->server, kept->messages, kept->position);
    } else if (auto* server = std::get_if<ForgetServer>(&request)) {
      store->forget_server(server->server);
    } else if (auto* room = std::get_if<ForgetRoom>(&request)) {
      store->forget_room(room->server, room->roomid);
    }
  }

  void finish_transaction() {
    if (!transaction) return;
    try {
      transaction->commit();
      transaction.reset();
    } catch (const sqlite::StorageError& error) {
      fail(error);
    }
  }

  void run_load(Load load) {
    CachedHistory result{load.generation, {}};
    std::optional<fs::path> set_aside;
    auto opened = HistoryStore::open(file, &set_aside);
    if (set_aside) report_set_aside(*set_aside);
    if (!opened) {
      log->error("The message cache cannot be used: {}", opened.error());
      close_for_good();
    } else {
      store.emplace(std::move(*opened));
      try {
        result.servers = store->load(HistoryCache::readers());
      } catch (const sqlite::StorageError& error) {
        // Nothing was written yet in this run: after setting the file aside, the servers fill a
        // new one from the start.
        fail(error);
        result.servers.clear();
        if (error.damaged()) {
          // The failure handling closed the store; without a new one, the writes that follow would
          // be skipped.
          if (auto fresh = HistoryStore::open(file)) store.emplace(std::move(*fresh));
        }
      } catch (const std::exception& error) {
        fail(sqlite::StorageError(error.what()));
        result.servers.clear();
      }
    }
    load.sender.send(std::move(result));
  }

  // The failed transaction is rolled back whole, so the file still holds each answer kept with
  // the position after it; nothing more is kept in this run (the pollers go on without it). A
  // damaged file is set aside, so that the next run rebuilds the history from the servers.
  void fail(const sqlite::StorageError& error) {
    log->error("The message cache failed: {}", error.what());
    // Closed before the file is moved, and also for errors that leave the file in place.
    close_for_good();
    if (!error.damaged()) return;
    if (auto moved = HistoryStore::set_aside(file)) {
      report_set_aside(*moved);
    } else {
      log->error("The damaged message cache could not be set aside: {}", moved.error());
    }
  }

  void close_for_good() {
    // The transaction uses the store's database, so it must go first. One not yet committed is
    // rolled back here.
    transaction.reset();
    store.reset();
  }

  void report_set_aside(const fs::path& moved) {
    log->warn("The message cache {} was damaged; it was set aside as {}", file.string(),
              moved.string());
  }

  asio::strand<asio::any_io_executor> strand;
  const fs::path file;
  const std::shared_ptr<spdlog::logger> log;

  // Guards `pending` and `scheduled`, the two fields touched outside the strand.
  std::mutex mutex;
  std::vector<Request> pending;
  bool scheduled = false;

  // On the strand only. The transaction is declared after the store it runs on.
  std::optional<HistoryStore> store;
  std::optional<sqlite::Transaction> transaction;
};

}  // namespace history_detail

void HistorySink::store(const std::vector<chat::Message>& messages, std::int64_t position) const {
  if (!writer_ || *revoked_) return;
  writer_->queue(history_detail::Store{server_, messages, position, revoked_});
}

void HistorySink::revoke() const {
  if (revoked_) *revoked_ = true;
}

HistoryCache::HistoryCache(const asio::any_io_executor& executor, std::filesystem::path file,
                           std::uint64_t generation, Sender<CachedHistory> sender)
    : writer_(std::make_shared<history_detail::Writer>(executor, file)),
      file_(std::move(file)),
      generation_(generation) {
  writer_->queue(history_detail::Load{generation, std::move(sender)});
}

// Half the hardware threads, kept within 1 to 4: 6 gives 3, 16 gives 4, and 0, meaning the number
// is unknown, gives 1.
unsigned HistoryCache::readers() {
  return std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u);
}

void HistoryCache::forget_server(HistoryServerKey server) const {
  writer_->queue(history_detail::ForgetServer{std::move(server)});
}

void HistoryCache::forget_room(HistoryServerKey server, std::string roomid) const {
  writer_->queue(history_detail::ForgetRoom{std::move(server), std::move(roomid)});
}

// Takes its turn behind the writes already queued. Those queued after it find no store and are
// dropped, so they do not create the file again.
void HistoryCache::delete_files() const {
  writer_->queue(history_detail::DeleteFiles{});
}

}  // namespace vesper::app
