#pragma once
// The shell's hold on the per-application store: loaded once at start, written back whole on each
// save. A damaged file, or one of a newer version, gives the entries that could still be read
// and is set aside before anything is written; something other than a regular file in the file's
// place is left alone and nothing is kept. Each of these is logged.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/app/key_value_store.hpp"

namespace vesper::shell {

class StoreKeeper {
 public:
  // Finds the store file for `application_name` in the user's data folder and reads it.
  static StoreKeeper open(std::string_view application_name);
  // Keeps the store in `file`; absent means there is nowhere to keep it.
  static StoreKeeper open_file(std::optional<std::filesystem::path> file);

  // Null when there is nowhere to keep a store.
  const app::KeyValueStore* store() const { return file_ ? &store_ : nullptr; }
  app::KeyValueStore& entries() { return store_; }

  // Writes the store to its file; unless `always`, only when it changed since the last write.
  // Failures are logged; the previous file then stays as it was.
  void write(bool always);

  // For an entry the application could not read and will replace at its next save: sets the file
  // aside as it was read, as for damage, unless that is done already, so that no copy of the
  // entry is lost. Logged; when the file cannot be set aside it is never overwritten.
  void set_aside_before_replacing(std::string_view key);

 private:
  StoreKeeper() = default;

  std::optional<std::filesystem::path> file_;
  bool writable_ = true;        // false when a damaged file could not be set aside
  bool original_kept_ = false;  // the file as read at start is set aside already
  app::KeyValueStore store_;
  std::string written_;  // the file's contents as of the last successful read or write
};

}  // namespace vesper::shell
