/*
 * Picks the folder for the server's data, restricts folders and files to their owner, and loads or
 * creates a random key. Failed system calls come back as text in the tl::expected result. Files
 * are opened without following a symbolic link at the last step of the path, and their mode is
 * changed through the open descriptor, so it applies to the very file that was opened. The key
 * loader creates no folders, so the folder must exist before it is called.
 */
#include "devserver/data_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "devserver/secrets.hpp"

namespace vesper::devserver {
namespace {

// Reads errno, so call it before anything else that may change it.
std::string describe_errno(const std::string& what, const std::filesystem::path& path) {
  return what + " " + path.string() + ": " + std::strerror(errno);
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

tl::expected<std::filesystem::path, std::string> default_data_folder() {
  // An empty or relative value fails the test on its first character and falls through to HOME.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "vesper-devserver";
  }
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') {
    return tl::unexpected(std::string("neither XDG_DATA_HOME nor HOME is set; pass --data-dir"));
  }
  return std::filesystem::path(home) / ".local" / "share" / "vesper-devserver";
}

tl::expected<void, std::string> prepare_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return tl::unexpected("cannot create " + folder.string() + ": " + error.message());
  // Done on every call, because create_directories() leaves the mode of an existing folder as it
  // was.
  if (::chmod(folder.c_str(), S_IRWXU) != 0)
    return tl::unexpected(describe_errno("cannot restrict", folder));
  return {};
}

tl::expected<void, std::string> prepare_private_file(const std::filesystem::path& file) {
  Descriptor descriptor{
      ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR)};
  if (descriptor.fd < 0) return tl::unexpected(describe_errno("cannot open", file));
  // The mode given to open() counts only for a file it creates; this narrows one that was there
  // before. Its contents stay, as nothing truncates it.
  if (::fchmod(descriptor.fd, S_IRUSR | S_IWUSR) != 0) {
    return tl::unexpected(describe_errno("cannot restrict", file));
  }
  return {};
}

tl::expected<std::string, std::string> load_or_create_key(const std::filesystem::path& file,
                                                          std::size_t size) {
  // O_EXCL makes creating the file a single step: of two processes starting together, one writes a
  // key and the other gets EEXIST and goes on to read.
  Descriptor created{::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            S_IRUSR | S_IWUSR)};
  if (created.fd >= 0) {
    const std::string key = random_bytes(size);
    if (::write(created.fd, key.data(), key.size()) != static_cast<ssize_t>(key.size()) ||
        ::fsync(created.fd) != 0) {
      // The message is built first because unlink() may change errno. The file is removed since a
      // partly written key would be turned down on every later start.
      const auto error = describe_errno("cannot write", file);
      ::unlink(file.c_str());
      return tl::unexpected(error);
    }
    return key;
  }
  // A symbolic link also ends in EEXIST here, and is then refused by O_NOFOLLOW in the open below.
  if (errno != EEXIST) return tl::unexpected(describe_errno("cannot create", file));

  Descriptor existing{::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (existing.fd < 0) return tl::unexpected(describe_errno("cannot open", file));
  if (::fchmod(existing.fd, S_IRUSR | S_IWUSR) != 0) {
    return tl::unexpected(describe_errno("cannot restrict", file));
  }
  // One spare byte reveals a file that is too long: for a size of 32, a longer file reads as 33
  // and fails the comparison, as do a short file and a read error of -1.
  std::string key(size + 1, '\0');
  const ssize_t got = ::read(existing.fd, key.data(), key.size());
  if (got != static_cast<ssize_t>(size)) {
    return tl::unexpected(file.string() + " does not hold a key of " + std::to_string(size) +
                          " bytes");
  }
  key.resize(size);
  return key;
}

}  // namespace vesper::devserver
