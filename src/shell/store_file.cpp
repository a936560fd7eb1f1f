#include "src/shell/store_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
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

tl::expected<app::KeyValueStore, StoreFileError> decode_store(std::string_view bytes) {
  auto unreadable = [](std::string why) { return tl::unexpected(StoreFileError{std::move(why)}); };
  if (!bytes.starts_with(header)) return unreadable("not a store file");
  std::string_view rest = bytes.substr(header.size());
  app::KeyValueStore store;
  while (rest != trailer) {
    if (rest.empty()) return unreadable("file cut short");
    std::size_t key_length = 0, value_length = 0;
    if (!read_length(rest, ' ', key_length) || !read_length(rest, '\n', value_length)) {
      return unreadable("damaged entry header");
    }
    // The line breaks after the key and the value only make the file easier to read; the
    // lengths alone decide where each ends.
    std::string key, value;
    if (!take(rest, key_length, key) || !skip_line_break(rest) ||
        !take(rest, value_length, value) || !skip_line_break(rest)) {
      return unreadable("entry cut short");
    }
    if (store.get(key)) return unreadable("key stored twice");
    store.set(std::move(key), std::move(value));
  }
  return store;
}

tl::expected<app::KeyValueStore, StoreFileError> read_store_file(
    const std::filesystem::path& file) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT) return app::KeyValueStore{};
    return tl::unexpected(StoreFileError{describe_errno("cannot open", file)});
  }
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    return tl::unexpected(StoreFileError{file.string() + " is not a regular file"});
  }
  std::string bytes;
  bool ok = true;
  char buffer[16384];
  while (ok) {
    const ssize_t count = ::read(descriptor, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      ok = count == 0;
      break;
    }
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  if (!ok) {
    auto error = StoreFileError{describe_errno("cannot read", file)};
    ::close(descriptor);
    return tl::unexpected(std::move(error));
  }
  ::close(descriptor);
  auto store = decode_store(bytes);
  if (!store) store.error().message = file.string() + ": " + store.error().message;
  return store;
}

tl::expected<void, StoreFileError> write_store_file(const std::filesystem::path& file,
                                                    std::string_view bytes) {
  const std::filesystem::path folder = file.parent_path();
  if (auto made = ensure_private_folder(folder); !made) return made;

  // A unique name per save keeps two running copies of the program from writing into the same
  // temporary file.
  std::string temporary = file.string() + ".XXXXXX";
  const int descriptor = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (descriptor < 0) return tl::unexpected(StoreFileError{describe_errno("cannot create", file)});
  auto fail = [&](std::string_view what) {
    auto error = StoreFileError{describe_errno(what, temporary)};
    ::close(descriptor);
    ::unlink(temporary.c_str());
    return tl::unexpected(std::move(error));
  };
  if (::fchmod(descriptor, 0600) != 0) return fail("cannot restrict");
  if (!write_all(descriptor, bytes)) return fail("cannot write");
  if (!flush_to_disk(descriptor)) return fail("cannot flush");
  if (::close(descriptor) != 0) {
    auto error = StoreFileError{describe_errno("cannot close", temporary)};
    ::unlink(temporary.c_str());
    return tl::unexpected(std::move(error));
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    auto error = StoreFileError{describe_errno("cannot replace", file)};
    ::unlink(temporary.c_str());
    return tl::unexpected(std::move(error));
  }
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
