#pragma once
// The shell's hold on the per-application store: loaded once at start, written back whole on each
// save. A damaged file gives the entries that could still be read and is set aside before
// anything is written; something other than a regular file in the file's place is left alone and
// nothing is kept. Each of these is logged.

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

 private:
  StoreKeeper() = default;

  std::optional<std::filesystem::path> file_;
  bool writable_ = true;  // false when a damaged file could not be set aside
  app::KeyValueStore store_;
  std::string written_;  // the file's contents as of the last successful read or write
};

}  // namespace vesper::shell
