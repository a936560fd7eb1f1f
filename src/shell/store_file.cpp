#include "src/shell/store_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <map>
#include <optional>
#include <set>
#include <system_error>

namespace vesper::shell {
namespace {

// The first line names the format, so that a later layout can be told apart from this one; the
// last line shows that nothing was cut off, even at the end of an entry.
constexpr std::string_view header = "vesper-store 1\n";
constexpr std::string_view trailer = "end\n";

std::string describe_errno(std::string_view what, const std::filesystem::path& path) {
  const int error = errno;
  return std::string(what) + " " + path.string() + ": " + std::generic_category().message(error);
}

// Reads a decimal byte count followed by `terminator`; advances `rest` past both.
bool read_length(std::string_view& rest, char terminator, std::size_t& length) {
  const char* begin = rest.data();
  const char* end = begin + rest.size();
  if (begin == end || *begin < '0' || *begin > '9') return false;
  const auto [stop, error] = std::from_chars(begin, end, length);
  if (error != std::errc() || stop == end || *stop != terminator) return false;
  // One spelling per number keeps the format canonical.
  if (*begin == '0' && stop - begin > 1) return false;
  rest.remove_prefix(static_cast<std::size_t>(stop - begin) + 1);
  return true;
}

bool take(std::string_view& rest, std::size_t length, std::string& out) {
  if (length > rest.size()) return false;
  out.assign(rest.substr(0, length));
  rest.remove_prefix(length);
  return true;
}

bool skip_line_break(std::string_view& rest) {
  if (!rest.starts_with('\n')) return false;
  rest.remove_prefix(1);
  return true;
}

enum class EntryRead { Whole, RunsPastTheEnd, Damaged };

// Reads the entry at the start of `rest`, advancing past it when it is whole.
EntryRead read_entry(std::string_view& rest, std::string& key, std::string& value) {
  std::string_view at = rest;
  std::size_t key_length = 0, value_length = 0;
  if (!read_length(at, ' ', key_length) || !read_length(at, '\n', value_length)) {
    return EntryRead::Damaged;
  }
  // The line breaks after the key and the value only make the file easier to read; the lengths
  // alone decide where each ends.
  if (key_length >= at.size() || value_length >= at.size() - key_length - 1) {
    return EntryRead::RunsPastTheEnd;
  }
  if (!take(at, key_length, key) || !skip_line_break(at) || !take(at, value_length, value) ||
      !skip_line_break(at)) {
    return EntryRead::Damaged;
  }
  rest = at;
  return EntryRead::Whole;
}

// True when whole entries follow from `rest` up to the end of the file (with or without its
// closing line, which a cut-off file lacks), so that `rest` is where an entry really begins and
// not a line inside a damaged one.
bool entries_run_to_the_end(std::string_view rest) {
  bool any = false;
  std::string key, value;
  for (;;) {
    if (rest == trailer) return true;
    if (rest.empty()) return any;
    switch (read_entry(rest, key, value)) {
      case EntryRead::Whole:
        any = true;
        break;
      case EntryRead::RunsPastTheEnd:
        return any;
      case EntryRead::Damaged:
        return false;
    }
  }
}

// The first line start after the damage at the start of `rest` from which the file reads on.
std::optional<std::string_view> next_readable_entry(std::string_view rest) {
  for (std::size_t line = rest.find('\n'); line != std::string_view::npos;
       line = rest.find('\n', line + 1)) {
    if (entries_run_to_the_end(rest.substr(line + 1))) return rest.substr(line + 1);
  }
  return std::nullopt;
}

// The header of a later layout: "vesper-store " and a version number above ours, on a line of
// its own. Returns the line with its line break.
std::optional<std::string_view> newer_version_header(std::string_view bytes) {
  constexpr std::string_view name = "vesper-store ";
  if (!bytes.starts_with(name)) return std::nullopt;
  std::string_view rest = bytes.substr(name.size());
  std::size_t version = 0;
  if (!read_length(rest, '\n', version) || version <= 1) return std::nullopt;
  return bytes.substr(0, bytes.size() - rest.size());
}

// Keys come from a damaged file here: keep them to one short printable line.
std::string shown_key(std::string_view key) {
  std::string shown(key.substr(0, 60));
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return "\"" + shown + "\"";
}

// The folder holds the account token, so it is the user's alone, even if it existed before with
// a wider mode.
tl::expected<void, StoreFileError> ensure_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.has_parent_path()) {
    std::filesystem::create_directories(folder.parent_path(), error);
    if (error) {
      return tl::unexpected(StoreFileError{"cannot create " + folder.parent_path().string() + ": " +
                                           error.message()});
    }
  }
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    return tl::unexpected(StoreFileError{describe_errno("cannot create", folder)});
  }
  struct stat status {};
  if (::stat(folder.c_str(), &status) != 0) {
    return tl::unexpected(StoreFileError{describe_errno("cannot inspect", folder)});
  }
  if (!S_ISDIR(status.st_mode)) {
    return tl::unexpected(StoreFileError{folder.string() + " is not a folder"});
  }
  if ((status.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) {
    return tl::unexpected(StoreFileError{describe_errno("cannot restrict", folder)});
  }
  return {};
}

bool write_all(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

bool flush_to_disk(int descriptor) {
#ifdef __APPLE__
  // fsync on macOS only reaches the drive's cache.
  if (::fcntl(descriptor, F_FULLFSYNC) == 0) return true;
#endif
  return ::fsync(descriptor) == 0;
}

}  // namespace

std::string encode_store(const app::KeyValueStore& store) {
  std::string out(header);
  for (const auto& [key, value] : store.entries()) {
    out += std::to_string(key.size());
    out += ' ';
    out += std::to_string(value.size());
    out += '\n';
    out += key;
    out += '\n';
    out += value;
    out += '\n';
  }
  out += trailer;
  return out;
}

std::string shown_keys(const app::KeyValueStore& store) {
  std::string shown;
  for (const auto& [key, value] : store.entries()) {
    shown += shown.empty() ? "" : ", ";
    shown += shown_key(key);
  }
  return shown.empty() ? "none" : shown;
}

SalvagedStore salvage_store(std::string_view bytes) {
  SalvagedStore salvaged;
  auto& damage = salvaged.damage;
  // The entries carry their own lengths, so they read the same whatever became of the header: a
  // damaged or missing first line must not cost the saved login.
  std::string_view rest = bytes;
  if (bytes.starts_with(header)) {
    rest.remove_prefix(header.size());
  } else if (const auto newer = newer_version_header(bytes)) {
    salvaged.newer_version = true;
    damage.push_back("its header is \"" + std::string(newer->substr(0, newer->size() - 1)) + "\"");
    rest.remove_prefix(newer->size());
  } else if (entries_run_to_the_end(bytes)) {
    damage.push_back("no header");
  } else if (const auto next = next_readable_entry(bytes)) {
    damage.push_back("damaged header (" + std::to_string(bytes.size() - next->size()) +
                     " bytes skipped)");
    rest = *next;
  } else {
    damage.push_back("not a store file");
    return salvaged;
  }
  const auto offset = [&] { return bytes.size() - rest.size(); };
  std::map<std::string, std::string> entries;
  std::set<std::string> stored_twice;
  while (rest != trailer) {
    if (rest.empty()) {
      damage.push_back("cut short after byte " + std::to_string(offset()));
      break;
    }
    if (rest.starts_with(trailer)) {
      damage.push_back("bytes after the end");
      break;
    }
    const std::size_t start = offset();
    std::string key, value;
    const EntryRead read = read_entry(rest, key, value);
    if (read == EntryRead::Whole) {
      if (stored_twice.contains(key)) continue;
      if (!entries.emplace(key, std::move(value)).second) {
        damage.push_back("entry " + shown_key(key) + " stored twice");
        entries.erase(key);
        stored_twice.insert(std::move(key));
      }
      continue;
    }
    if (read == EntryRead::RunsPastTheEnd) {
      damage.push_back("the entry at byte " + std::to_string(start) + " runs past the end");
      break;
    }
    const auto next = next_readable_entry(rest);
    if (!next) {
      damage.push_back("damaged entry at byte " + std::to_string(start) +
                       ", nothing after it can be read");
      break;
    }
    damage.push_back("damaged entry at byte " + std::to_string(start) + " (" +
                     std::to_string(rest.size() - next->size()) + " bytes skipped)");
    rest = *next;
  }
  for (auto& [key, value] : entries)
    salvaged.store.set(key, std::move(value));
  return salvaged;
}

tl::expected<app::KeyValueStore, StoreFileError> decode_store(std::string_view bytes) {
  SalvagedStore salvaged = salvage_store(bytes);
  if (!salvaged.damage.empty()) return tl::unexpected(StoreFileError{salvaged.damage.front()});
  return std::move(salvaged.store);
}

tl::expected<SalvagedStore, StoreFileError> load_store_file(const std::filesystem::path& file) {
  // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT) return SalvagedStore{};
    return tl::unexpected(StoreFileError{describe_errno("cannot open", file)});
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0) {
    auto error = StoreFileError{describe_errno("cannot inspect", file)};
    ::close(descriptor);
    return tl::unexpected(std::move(error));
  }
  if (!S_ISREG(status.st_mode)) {
    ::close(descriptor);
    const char* kind = S_ISFIFO(status.st_mode)   ? "a FIFO"
                       : S_ISDIR(status.st_mode)  ? "a folder"
                       : S_ISSOCK(status.st_mode) ? "a socket"
                                                  : "a device";
    return tl::unexpected(
        StoreFileError{file.string() + " is " + kind + ", not a regular file: it is left alone"});
  }
  std::string bytes;
  std::optional<std::string> read_error;
  char buffer[16384];
  for (;;) {
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) read_error = describe_errno("cannot read", file);
    if (count <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  SalvagedStore salvaged = salvage_store(bytes);
  if (read_error) salvaged.damage.insert(salvaged.damage.begin(), std::move(*read_error));
  return salvaged;
}

tl::expected<app::KeyValueStore, StoreFileError> read_store_file(
    const std::filesystem::path& file) {
  auto loaded = load_store_file(file);
  if (!loaded) return tl::unexpected(std::move(loaded.error()));
  if (!loaded->damage.empty()) {
    return tl::unexpected(StoreFileError{file.string() + ": " + loaded->damage.front()});
  }
  return std::move(loaded->store);
}

tl::expected<std::filesystem::path, StoreFileError> set_aside_store_file(
    const std::filesystem::path& file, SetAsideReason reason) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  ::gmtime_r(&now, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &parts);
  const char* const kind = reason == SetAsideReason::newer_version ? ".newer-" : ".damaged-";
  const std::string base = file.string() + kind + stamp;
  // A hard link cannot replace an existing file, so two damaged files set aside within the same
  // second keep their own names.
  for (int attempt = 1; attempt <= 100; ++attempt) {
    const std::filesystem::path aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (::link(file.c_str(), aside.c_str()) == 0) {
      // It may hold the account token, whatever mode the damaged file had.
      ::chmod(aside.c_str(), 0600);
      if (::unlink(file.c_str()) != 0) {
        return tl::unexpected(StoreFileError{describe_errno("cannot move away", file)});
      }
      return aside;
    }
    if (errno != EEXIST) {
      return tl::unexpected(StoreFileError{describe_errno("cannot keep a copy of", file)});
    }
  }
  return tl::unexpected(StoreFileError{"too many damaged copies of " + file.string()});
}

std::size_t remove_unfinished_saves(const std::filesystem::path& file) {
  // The names mkostemp gives in write_store_file: the file's name, a dot and six letters or digits.
  const std::string prefix = file.filename().string() + ".";
  const auto is_temporary = [&](const std::string& name) {
    return name.size() == prefix.size() + 6 && name.starts_with(prefix) &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
  };
  std::size_t removed = 0;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
    if (!is_temporary(entry.path().filename().string())) continue;
    const int descriptor =
        ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) continue;
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
        status.st_uid == ::geteuid() && ::flock(descriptor, LOCK_EX | LOCK_NB) == 0 &&
        ::unlink(entry.path().c_str()) == 0) {
      ++removed;
    }
    ::close(descriptor);
  }
  return removed;
}

tl::expected<void, StoreFileError> write_store_file(const std::filesystem::path& file,
                                                    std::string_view bytes) {
  const std::filesystem::path folder = file.parent_path();
  if (auto made = ensure_private_folder(folder); !made) return made;

  // A unique name per save keeps two running copies of the program from writing into the same
  // temporary file. The lock shows remove_unfinished_saves that this save is still running; a
  // file it removed in the moment before the lock was taken is no longer under its name, and the
  // save starts over with a new one.
  std::string temporary;
  int descriptor = -1;
  for (int attempt = 0; attempt < 3 && descriptor < 0; ++attempt) {
    temporary = file.string() + ".XXXXXX";
    descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (descriptor < 0) {
      return tl::unexpected(StoreFileError{describe_errno("cannot create", file)});
    }
    struct stat opened {
    }, named{};
    if (::flock(descriptor, LOCK_EX) != 0 || ::fstat(descriptor, &opened) != 0 ||
        ::stat(temporary.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev) {
      ::close(descriptor);
      descriptor = -1;
    }
  }
  if (descriptor < 0) return tl::unexpected(StoreFileError{"cannot lock a temporary file"});
  auto fail = [&](std::string_view what) {
    auto error = StoreFileError{describe_errno(what, temporary)};
    ::close(descriptor);
    ::unlink(temporary.c_str());
    return tl::unexpected(std::move(error));
  };
  if (::fchmod(descriptor, 0600) != 0) return fail("cannot restrict");
  if (!write_all(descriptor, bytes)) return fail("cannot write");
  if (!flush_to_disk(descriptor)) return fail("cannot flush");
  // Renamed while still open and locked, so that the temporary name is never unlocked while it
  // exists. The data is on disk already, so closing cannot lose any of it.
  if (::rename(temporary.c_str(), file.c_str()) != 0) return fail("cannot replace");
  ::close(descriptor);
  // Make the rename itself durable. The new file is already complete and in place, so a folder
  // that cannot be flushed is not worth failing the save for.
  if (const int folder_descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folder_descriptor >= 0) {
    flush_to_disk(folder_descriptor);
    ::close(folder_descriptor);
  }
  return {};
}

}  // namespace vesper::shell
