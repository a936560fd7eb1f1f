#pragma once
// Where a server keeps its files, and how they are made private to the account that runs it.

#include <cstddef>
#include <filesystem>
#include <string>
#include <tl/expected.hpp>

namespace vesper::devserver {

// $XDG_DATA_HOME/vesper-devserver, or ~/.local/share/vesper-devserver when that is unset or not
// an absolute path.
tl::expected<std::filesystem::path, std::string> default_data_folder();

// Creates the folder (and missing parents) and restricts it to its owner (mode 0700).
tl::expected<void, std::string> prepare_private_folder(const std::filesystem::path& folder);

// Creates the file if missing and restricts it to its owner (mode 0600). Refuses symbolic links,
// so a planted link cannot redirect the server's writes.
tl::expected<void, std::string> prepare_private_file(const std::filesystem::path& file);

// Reads a key of exactly `size` bytes from `file`, creating it with fresh random bytes (mode
// 0600) on first use.
tl::expected<std::string, std::string> load_or_create_key(const std::filesystem::path& file,
                                                          std::size_t size);

}  // namespace vesper::devserver
