#pragma once
// The messages an account's servers sent, kept in one SQLite file of the account's own, so that a
// start shows them at once and each event poller resumes where the last run ended. Everything
// here blocks on the disk: it runs on the history writer's strand only, never on the GUI thread.
//
// A server's messages are kept in blocks of up to a thousand consecutive ones in a compact form of
// our own (message_block.hpp), one row per block: reading a long history is then mostly decoding,
// and the file stays well under the size of the answers that brought it.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "server/src/types/records.hpp"
#include "shared/sqlite.hpp"
#include "src/types/held_messages.hpp"
#include "src/types/message_relations.hpp"
#include "src/types/server_address.hpp"
#include "src/types/text_message_index.hpp"

namespace vesper::app {

// How the message cache's connections are opened. Each is used by one thread at a time (the
// writer's strand, or one reader's thread); a second copy of the program may hold the file for a
// moment, so a call waits, but never for long; a new file takes 16 KiB pages, which bring the
// cache's blocks of tens of kilobytes in fewer reads.
inline constexpr sqlite::Database::Options cache_connection{
    .one_thread_at_a_time = true, .busy_timeout_ms = 2000, .page_size = 16384};

// Which server a cached history belongs to: servers that share a server_id at different addresses
// are different servers, and an address whose server_id changed holds another server's history.
struct HistoryServerKey {
  types::ServerAddress address;
  std::string server_id;
  auto operator<=>(const HistoryServerKey&) const = default;
};

struct ServerHistory {
  HistoryServerKey server;
  types::HeldMessages messages;  // in id order
  std::int64_t position = 0;     // the poller's position when the last answer was kept
  // Made as the messages are read, off the GUI thread, so that a server that holds nothing yet
  // can take the whole history at once: the text index of `messages`, what they say about one
  // another, and the rooms they are in (in order, each once).
  types::TextMessageIndex text_index;
  types::MessageRelations relations;
  std::vector<std::string> roomids;
};

// "$XDG_CACHE_HOME/Vesper", or "~/.cache/Vesper" when that variable is unset, empty or not an
// absolute path (as the XDG rules ask); empty when neither is known.
std::filesystem::path default_history_folder(const char* xdg_cache_home, const char* home);

// The account's file in `folder`. The name is a digest of the account, so that nothing a server or
// user chose can shape a path.
std::filesystem::path history_file(const std::filesystem::path& folder,
                                   std::string_view auth_address, std::string_view username);

// Where a damaged file is moved to: beside it, with the time it was found damaged.
std::filesystem::path set_aside_name(const std::filesystem::path& file);

class HistoryStore {
 public:
  static constexpr std::int64_t schema_version = 2;

  // Opens the file, creating it (0600) and its folder (0700) when missing. A file that is not a
  // database or is damaged is set aside under set_aside_name (its journal with it) and a new one
  // made; one of another schema is replaced. `set_aside` tells where a damaged one went.
  static tl::expected<HistoryStore, std::string> open(
      const std::filesystem::path& file, std::optional<std::filesystem::path>* set_aside = nullptr);

  // A server history at least this long is read by several connections side by side.
  static constexpr std::int64_t parallel_read_threshold = 20000;

  // Everything the file holds, a long history read by up to `readers` connections at once;
  // throws sqlite::StorageError.
  std::vector<ServerHistory> load(unsigned readers = 1);
  // Adds the messages the server has not had kept yet, and records the poller's position.
  void store(const HistoryServerKey& server, std::span<const chat::Message> messages,
             std::int64_t position);
  void forget_server(const HistoryServerKey& server);
  void forget_room(const HistoryServerKey& server, std::string_view roomid);

  sqlite::Database& database() { return database_; }

  // Removes the file and its journal files; false when one could not be removed.
  static bool remove_files(const std::filesystem::path& file);
  // Moves the file and its journal to set_aside_name(file); the new name, or the failure.
  static tl::expected<std::filesystem::path, std::string> set_aside(
      const std::filesystem::path& file);

 private:
  HistoryStore(sqlite::Database database, std::filesystem::path file)
      : database_(std::move(database)), file_(std::move(file)) {}
  sqlite::Database database_;
  std::filesystem::path file_;
};

}  // namespace vesper::app
