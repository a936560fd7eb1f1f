#pragma once
// The file behind the per-application store: every key and text with its byte length in front,
// so that any bytes (line breaks, NUL, invalid UTF-8) come back unchanged, and a closing line, so
// that a cut-off file is noticed. It is rewritten as a whole through a temporary file, so that a
// crash mid-save leaves the previous file in place.

#include <filesystem>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "src/app/key_value_store.hpp"

namespace vesper::shell {

struct StoreFileError {
  std::string message;
};

std::string encode_store(const app::KeyValueStore& store);
tl::expected<app::KeyValueStore, StoreFileError> decode_store(std::string_view bytes);

// A missing file is an empty store; a file that cannot be read or decoded is an error.
tl::expected<app::KeyValueStore, StoreFileError> read_store_file(const std::filesystem::path& file);

// Creates the file's folder if needed (readable by the current user only), then replaces the file
// with `bytes`: written to a temporary file in the same folder with mode 0600, flushed to disk,
// renamed over the old one. On failure the old file is untouched and no temporary file remains.
tl::expected<void, StoreFileError> write_store_file(const std::filesystem::path& file,
                                                    std::string_view bytes);

}  // namespace vesper::shell
