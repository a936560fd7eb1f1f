#pragma once
// Where the per-application store lives: one file in a per-user folder named after the
// application, in the place each platform keeps such data.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vesper::shell {

// Looks up an environment variable; absent when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// The process's own environment.
std::optional<std::string> process_environment(const char* name);

// Linux and other Unix systems: $XDG_DATA_HOME/<application>/app.store, with ~/.local/share when
// XDG_DATA_HOME is unset or not an absolute path. macOS: ~/Library/Application
// Support/<application>/app.store. Absent when no home folder can be found.
std::optional<std::filesystem::path> store_file_path(std::string_view application_name,
                                                     const EnvironmentLookup& environment);

}  // namespace vesper::shell
