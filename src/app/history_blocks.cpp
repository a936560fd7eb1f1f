// The history cache's content: each server's messages as blocks of consecutive messages
// (message_block.hpp), one row per block, so that reading a long history is mostly decoding.

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "src/app/history_store.hpp"
#include "src/app/message_block.hpp"

namespace vesper::app {
namespace {

using sqlite::Database;
using sqlite::StorageError;

[[noreturn]] void damaged(std::string_view what) {
  throw StorageError("a damaged message block: " + std::string(what), StorageError::corrupt_code);
}

// Readers on connections of their own see the file as it was when each began: another copy of
// the program writing meanwhile makes their parts disagree. Nothing is damaged, but the read is
// of no use.
[[noreturn]] void changed_while_read() {
  throw StorageError("the message cache changed while it was read", StorageError::busy_code);
}

// A stored block as its row describes it, without its bytes.
struct BlockPlace {
  std::int64_t first_id = 0;
  std::int64_t last_id = 0;
  std::int64_t count = 0;
  std::int64_t bytes = 0;

  message_block::Summary summary() const {
    return {static_cast<std::size_t>(count), first_id, last_id};
  }
  bool full() const {
    return count >= static_cast<std::int64_t>(message_block::max_messages) ||
           bytes >= static_cast<std::int64_t>(message_block::max_bytes);
  }
};

BlockPlace place_of(const sqlite::Query& row) {
  return {row.integer(0), row.integer(1), row.integer(2), row.integer(3)};
}

// The server's blocks in id order, checked to be what a writer leaves: none empty, and none
// overlapping the next.
std::vector<BlockPlace> block_places(Database& database, std::int64_t server) {
  std::vector<BlockPlace> places;
  auto rows = database.query(
      "SELECT first_id, last_id, count, length(body) FROM blocks WHERE server = ? ORDER BY "
      "first_id",
      server);
  while (rows.step()) {
    const auto place = place_of(rows);
    if (place.count < 1 || place.first_id > place.last_id ||
        (!places.empty() && places.back().last_id >= place.first_id)) {
      damaged("blocks out of order");
    }
    places.push_back(place);
  }
  return places;
}

// Appends the messages of the server's blocks that start from `first` to `last` to `out`: `count`
// of them, in `bytes` of blocks, as their rows said; every block must read as its row describes it.
void read_blocks(Database& database, std::int64_t server, std::int64_t first, std::int64_t last,
                 std::size_t count, std::size_t bytes, types::HeldMessages& out) {
  auto rows = database.query(
      "SELECT first_id, last_id, count, length(body), body FROM blocks WHERE server = ? AND "
      "first_id BETWEEN ? AND ? ORDER BY first_id",
      server, first, last);
  // The texts are a part of the blocks' bytes: room for them all at once.
  out.reserve(out.size() + count);
  out.reserve_text(bytes);
  std::size_t at = 0;
  while (rows.step()) {
    const auto place = place_of(rows);
    if (place.count < 1) damaged("an empty block");
    const auto in_block = static_cast<std::size_t>(place.count);
    if (in_block > count - at) changed_while_read();
    const auto read = message_block::read(rows.blob_view(4), out);
    if (!read || *read != place.summary()) damaged("its messages do not read");
    at += in_block;
  }
  if (at != count) changed_while_read();
}

// The messages of the block starting at `place`.
types::HeldMessages read_block(Database& database, std::int64_t server, const BlockPlace& place) {
  if (place.count < 1) damaged("an empty block");
  types::HeldMessages messages;
  auto row = database.query("SELECT body FROM blocks WHERE server = ? AND first_id = ?", server,
                            place.first_id);
  if (!row.step()) damaged("a block went missing");
  const auto read = message_block::read(row.blob_view(0), messages);
  if (!read || *read != place.summary()) damaged("its messages do not read");
  return messages;
}

// The text index and the rooms of the messages at `offset` in the server's history.
struct RunIndex {
  types::TextMessageIndex text_index;
  std::set<std::string, std::less<>> roomids;
};

RunIndex index_of(const types::HeldMessages& messages, std::size_t offset) {
  RunIndex index;
  std::vector<bool> named(messages.distinct_rooms());
  for (std::size_t i = 0; i < messages.size(); ++i) {
    index.text_index.add(messages[i], static_cast<std::uint32_t>(offset + i));
    const auto room = messages.room_place(i);
    if (!named[room]) {
      named[room] = true;
      index.roomids.insert(messages.room(i).roomid);
    }
  }
  return index;
}

void take_index(ServerHistory& history, RunIndex&& index) {
  if (history.roomids.empty()) {
    history.text_index = std::move(index.text_index);
  } else {
    history.text_index.append(index.text_index);
  }
  std::set<std::string, std::less<>> roomids(history.roomids.begin(), history.roomids.end());
  roomids.insert(index.roomids.begin(), index.roomids.end());
  history.roomids.assign(roomids.begin(), roomids.end());
}

// Stores messages of increasing ids as new blocks, each filled up to the limits.
void write_blocks(Database& database, std::int64_t server,
                  std::span<const types::MessageView> messages) {
  message_block::Writer writer;
  const auto flush = [&] {
    const auto first = writer.first_id();
    const auto last = writer.last_id();
    const auto count = static_cast<std::int64_t>(writer.count());
    const auto bytes = writer.finish();
    database.query("INSERT INTO blocks VALUES(?, ?, ?, ?, ?)", server, first, last, count)
        .bind_blob(5, bytes)
        .run();
  };
  for (const auto& message : messages) {
    if (writer.full()) flush();
    writer.add(message);
  }
  if (writer.count() > 0) flush();
}

// The block whose span of ids holds or would take `id`: the last one starting at or before it,
// else the first one.
std::optional<BlockPlace> block_for(Database& database, std::int64_t server, std::int64_t id) {
  {
    auto row = database.query(
        "SELECT first_id, last_id, count, length(body) FROM blocks WHERE server = ? AND "
        "first_id <= ? ORDER BY first_id DESC LIMIT 1",
        server, id);
    if (row.step()) return place_of(row);
  }
  auto row = database.query(
      "SELECT first_id, last_id, count, length(body) FROM blocks WHERE server = ? ORDER BY "
      "first_id LIMIT 1",
      server);
  if (row.step()) return place_of(row);
  return std::nullopt;
}

std::optional<std::int64_t> first_id_after(Database& database, std::int64_t server,
                                           std::int64_t first_id) {
  auto row = database.query("SELECT min(first_id) FROM blocks WHERE server = ? AND first_id > ?",
                            server, first_id);
  if (row.step() && !row.is_null(0)) return row.integer(0);
  return std::nullopt;
}

// Adds to the block at `place` those of `incoming` (increasing ids, all below the next block's
// first) that it does not hold yet; past the end of a full block they start new blocks.
void merge_into(Database& database, std::int64_t server, const BlockPlace& place,
                std::span<const chat::Message* const> incoming) {
  // A block surely holds its first and last ids, and an inclusive bound repeats the last one:
  // that needs no reading of the block.
  std::vector<types::MessageView> fresh;
  for (const auto* message : incoming) {
    if (message->id != place.first_id && message->id != place.last_id) {
      fresh.push_back(types::view_of(*message));
    }
  }
  if (fresh.empty()) return;
  if (place.full() && fresh.front().id > place.last_id) {
    write_blocks(database, server, fresh);
    return;
  }
  const auto held = read_block(database, server, place);
  std::vector<types::MessageView> merged;
  merged.reserve(held.size() + fresh.size());
  std::size_t kept = 0;
  auto next = fresh.begin();
  bool added = false;
  while (kept < held.size() || next != fresh.end()) {
    if (next == fresh.end() || (kept < held.size() && held.id(kept) < next->id)) {
      merged.push_back(held[kept++]);
    } else if (kept == held.size() || next->id < held.id(kept)) {
      merged.push_back(*next++);
      added = true;
    } else {
      merged.push_back(held[kept++]);  // held already: the copy kept first stays
      ++next;
    }
  }
  if (!added) return;
  database.query("DELETE FROM blocks WHERE server = ? AND first_id = ?", server, place.first_id)
      .run();
  write_blocks(database, server, merged);
}

std::optional<std::int64_t> server_key(Database& database, const HistoryServerKey& server) {
  auto row =
      database.query("SELECT key FROM servers WHERE domain = ? AND port = ? AND server_id = ?",
                     server.address.domain, std::int64_t{server.address.port}, server.server_id);
  if (row.step()) return row.integer(0);
  return std::nullopt;
}

// Runs of whole blocks holding about equal numbers of messages, each read over a connection of
// its own into a list of its own and indexed there, then joined in order: decoding and the memory
// it fills are most of the time, and WAL lets readers run side by side.
void read_in_parts(const std::filesystem::path& file, Database& database, std::int64_t server,
                   std::span<const BlockPlace> places, std::size_t count, std::size_t parts,
                   ServerHistory& history) {
  struct Run {
    std::size_t block = 0;   // its first block in `places`
    std::size_t offset = 0;  // its first message in the history
    std::size_t size = 0;
    std::size_t bytes = 0;
  };
  std::vector<Run> runs{Run{}};
  std::size_t before = 0;
  for (std::size_t block = 0; block < places.size(); ++block) {
    if (runs.size() < parts && before * parts >= count * runs.size()) {
      runs.push_back({block, before, 0, 0});
    }
    const auto size = static_cast<std::size_t>(places[block].count);
    runs.back().size += size;
    runs.back().bytes += static_cast<std::size_t>(places[block].bytes);
    before += size;
  }
  std::vector<types::HeldMessages> read(runs.size());
  std::vector<std::exception_ptr> failures(runs.size());
  std::vector<RunIndex> indexes(runs.size());
  const auto read_run = [&](std::size_t index, Database& connection) {
    const auto& run = runs[index];
    try {
      const auto first = index == 0 ? INT64_MIN : places[run.block].first_id;
      const auto last =
          index + 1 == runs.size() ? INT64_MAX : places[runs[index + 1].block].first_id - 1;
      read_blocks(connection, server, first, last, run.size, run.bytes, read[index]);
      indexes[index] = index_of(read[index], run.offset);
    } catch (...) {
      failures[index] = std::current_exception();
    }
  };
  std::vector<std::jthread> threads;
  for (std::size_t index = 1; index < runs.size(); ++index) {
    try {
      threads.emplace_back([&, index] {
        auto own = Database::open(file, cache_connection);
        if (!own) {
          failures[index] = std::make_exception_ptr(own.error());
          return;
        }
        read_run(index, *own);
      });
    } catch (...) {
      // No thread for this run: the read fails, once the others are done.
      failures[index] = std::current_exception();
      break;
    }
  }
  read_run(0, database);
  threads.clear();  // joins them
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  // Room for them all first, so that joining copies each record once.
  history.messages.reserve(count);
  for (auto& part : read)
    history.messages.append(std::move(part));
  for (auto& index : indexes)
    take_index(history, std::move(index));
}

}  // namespace

std::vector<ServerHistory> HistoryStore::load(unsigned readers) {
  // One view of the file for the rows that describe the blocks and the blocks themselves.
  sqlite::Transaction snapshot(database_, sqlite::Transaction::Kind::read);
  std::vector<ServerHistory> histories;
  std::vector<std::int64_t> keys;
  {
    auto servers = database_.query("SELECT key, domain, port, server_id, position FROM servers");
    while (servers.step()) {
      keys.push_back(servers.integer(0));
      ServerHistory history;
      history.server = {{servers.text(1), static_cast<std::uint16_t>(servers.integer(2))},
                        servers.text(3)};
      history.position = servers.integer(4);
      histories.push_back(std::move(history));
    }
  }
  for (std::size_t i = 0; i < histories.size(); ++i) {
    const auto places = block_places(database_, keys[i]);
    std::size_t count = 0, bytes = 0;
    for (const auto& place : places) {
      count += static_cast<std::size_t>(place.count);
      bytes += static_cast<std::size_t>(place.bytes);
    }
    auto& history = histories[i];
    const std::size_t parts = std::min<std::size_t>(
        count >= parallel_read_threshold ? std::max(readers, 1u) : 1u, places.size());
    if (parts <= 1) {
      read_blocks(database_, keys[i], INT64_MIN, INT64_MAX, count, bytes, history.messages);
      take_index(history, index_of(history.messages, 0));
    } else {
      read_in_parts(file_, database_, keys[i], places, count, parts, history);
    }
    // One message can refer to any earlier one, so this goes through them all in order.
    for (std::size_t position = 0; position < history.messages.size(); ++position)
      history.relations.add(history.messages, static_cast<std::uint32_t>(position));
  }
  return histories;
}

void HistoryStore::store(const HistoryServerKey& server, std::span<const chat::Message> messages,
                         std::int64_t position) {
  std::int64_t key = 0;
  {
    auto upsert = database_.query(
        "INSERT INTO servers(domain, port, server_id, position) VALUES(?, ?, ?, ?) "
        "ON CONFLICT(domain, port, server_id) DO UPDATE SET position = excluded.position "
        "RETURNING key",
        server.address.domain, std::int64_t{server.address.port}, server.server_id, position);
    if (!upsert.step()) throw StorageError("no key for a server");
    key = upsert.integer(0);
  }
  // In id order, each id once: of two copies in one answer the first is kept, as of a copy in
  // the file and one in an answer.
  std::vector<const chat::Message*> incoming;
  incoming.reserve(messages.size());
  for (const auto& message : messages)
    incoming.push_back(&message);
  const auto by_id = [](const chat::Message* a, const chat::Message* b) { return a->id < b->id; };
  std::stable_sort(incoming.begin(), incoming.end(), by_id);
  incoming.erase(std::unique(incoming.begin(), incoming.end(),
                             [](const auto* a, const auto* b) { return a->id == b->id; }),
                 incoming.end());
  // Usually one round: the answer goes to the server's last block and after it.
  for (auto next = incoming.begin(); next != incoming.end();) {
    const auto place = block_for(database_, key, (*next)->id);
    if (!place) {
      std::vector<types::MessageView> views;
      views.reserve(static_cast<std::size_t>(incoming.end() - next));
      for (auto at = next; at != incoming.end(); ++at)
        views.push_back(types::view_of(**at));
      write_blocks(database_, key, views);
      return;
    }
    auto end = incoming.end();
    if (const auto following = first_id_after(database_, key, place->first_id)) {
      end = std::lower_bound(next, incoming.end(), *following,
                             [](const chat::Message* a, std::int64_t id) { return a->id < id; });
    }
    merge_into(database_, key, *place, std::span(next, end));
    next = end;
  }
}

void HistoryStore::forget_server(const HistoryServerKey& server) {
  const auto key = server_key(database_, server);
  if (!key) return;
  database_.query("DELETE FROM blocks WHERE server = ?", *key).run();
  database_.query("DELETE FROM servers WHERE key = ?", *key).run();
}

// A block may hold several rooms: those naming the room are read and written again without its
// messages. The position stays, so that the room is not asked for again.
void HistoryStore::forget_room(const HistoryServerKey& server, std::string_view roomid) {
  const auto key = server_key(database_, server);
  if (!key) return;
  std::vector<BlockPlace> naming;
  {
    auto rows = database_.query(
        "SELECT first_id, last_id, count, length(body), body FROM blocks WHERE server = ?", *key);
    while (rows.step()) {
      const auto names = message_block::names_room(rows.blob_view(4), roomid);
      if (!names) damaged("its head does not read");
      if (*names) naming.push_back(place_of(rows));
    }
  }
  for (const auto& place : naming) {
    const auto held = read_block(database_, *key, place);
    std::vector<types::MessageView> kept;
    for (const auto& message : held) {
      if (message.room.roomid != roomid) kept.push_back(message);
    }
    database_.query("DELETE FROM blocks WHERE server = ? AND first_id = ?", *key, place.first_id)
        .run();
    write_blocks(database_, *key, kept);
  }
}

}  // namespace vesper::app
