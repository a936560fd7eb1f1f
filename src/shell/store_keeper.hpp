#pragma once
// The shell's hold on the per-application store: loaded once at start (a missing or unreadable
// file gives an empty store, and the problem is logged), written back whole on each save.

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
  app::KeyValueStore store_;
  std::string written_;  // the file's contents as of the last successful read or write
};

}  // namespace vesper::shell
