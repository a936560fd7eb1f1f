#pragma once
// The file behind the per-application store: every key and text with its byte length in front,
// so that any bytes (line breaks, NUL, invalid UTF-8) come back unchanged, and a closing line, so
// that a cut-off file is noticed. It is rewritten as a whole through a temporary file, so that a
// crash mid-save leaves the previous file in place.

#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "src/app/key_value_store.hpp"

namespace vesper::shell {

struct StoreFileError {
  std::string message;
};

// What could be made of a store file: every entry that could be read, and, when the file could
// not be read whole, what was wrong with it.
struct SalvagedStore {
  app::KeyValueStore store;
  std::vector<std::string> damage;  // empty when the file was read whole
  // Its header names a later version of the layout: what read as entries is kept, but the file
  // itself is that version's and must not be replaced.
  bool newer_version = false;
};

std::string encode_store(const app::KeyValueStore& store);
// Strict: any damage makes the whole file an error.
tl::expected<app::KeyValueStore, StoreFileError> decode_store(std::string_view bytes);
// Keeps every entry that can be told apart from the damage around it, whatever the header says.
// An entry whose key appears twice is dropped in every copy, as there is no telling which one is
// right.
SalvagedStore salvage_store(std::string_view bytes);

// The keys, quoted, kept to short printable lines, for a log line (never the values: "app" holds
// the account token); "none" for an empty store.
std::string shown_keys(const app::KeyValueStore& store);

// Reads what can be read of the file; a missing file is an empty store. An error means the file
// is not to be used at all (not a regular file, or it cannot be opened) and is not to be replaced.
// A FIFO or device in the file's place is refused without waiting on it.
tl::expected<SalvagedStore, StoreFileError> load_store_file(const std::filesystem::path& file);

// Strict: a missing file is an empty store; a file that cannot be read whole is an error.
tl::expected<app::KeyValueStore, StoreFileError> read_store_file(const std::filesystem::path& file);

// Why a file is set aside, which names its copy.
enum class SetAsideReason {
  damaged,        // "<name>.damaged-<UTC time>"
  newer_version,  // "<name>.newer-<UTC time>"
};

// Moves a file that is not to be replaced out of the way, beside it, never over another file.
// Returns where it went.
tl::expected<std::filesystem::path, StoreFileError> set_aside_store_file(
    const std::filesystem::path& file, SetAsideReason reason = SetAsideReason::damaged);

// Removes the temporary files of saves that never finished (the program was killed mid-save);
// they may hold the account token. A save still running in another copy of the program holds a
// lock on its temporary file and is left alone. Returns how many were removed.
std::size_t remove_unfinished_saves(const std::filesystem::path& file);

// Creates the file's folder if needed (readable by the current user only), then replaces the file
// with `bytes`: written to a temporary file in the same folder with mode 0600, flushed to disk,
// renamed over the old one. On failure the old file is untouched and no temporary file remains.
tl::expected<void, StoreFileError> write_store_file(const std::filesystem::path& file,
                                                    std::string_view bytes);

}  // namespace vesper::shell
