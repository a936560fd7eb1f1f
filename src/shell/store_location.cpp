#include "src/shell/store_location.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace vesper::shell {
namespace {

constexpr std::string_view file_name = "app.store";

std::optional<std::filesystem::path> home_folder(const EnvironmentLookup& environment) {
  if (auto home = environment("HOME"); home && !home->empty()) return std::filesystem::path(*home);
  // Without HOME (started by a service manager, say), the password database still knows.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> process_environment(const char* name) {
  if (const char* value = std::getenv(name)) return std::string(value);
  return std::nullopt;
}

std::optional<std::filesystem::path> store_file_path(std::string_view application_name,
                                                     const EnvironmentLookup& environment) {
  std::filesystem::path data_folder;
#ifdef __APPLE__
  const auto home = home_folder(environment);
  if (!home) return std::nullopt;
  data_folder = *home / "Library" / "Application Support";
#else
  // A relative XDG_DATA_HOME is to be ignored, so that the store never depends on the folder the
  // program happened to be started in.
  const auto xdg = environment("XDG_DATA_HOME");
  if (xdg && std::filesystem::path(*xdg).is_absolute()) {
    data_folder = *xdg;
  } else {
    const auto home = home_folder(environment);
    if (!home) return std::nullopt;
    data_folder = *home / ".local" / "share";
  }
#endif
  return data_folder / std::filesystem::path(std::string(application_name)) / file_name;
}

}  // namespace vesper::shell
