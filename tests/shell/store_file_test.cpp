#include "src/shell/store_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "scratch_folder.hpp"
#include "src/shell/store_keeper.hpp"

namespace vesper::shell {
namespace {

using namespace std::string_literals;

app::KeyValueStore store_of(std::vector<std::pair<std::string, std::string>> entries) {
  app::KeyValueStore store;
  for (auto& [key, value] : entries)
    store.set(std::move(key), std::move(value));
  return store;
}

app::KeyValueStore awkward_store() {
  return store_of({
      {"", ""},
      {"app",
       R"((saved_username:Some("@ann:localhost"),saved_token:None,saved_auth_address:None))"},
      {"line breaks", "\n\r\n\n"},
      {"nul", "a\0b\0"s},
      {"invalid utf-8", "\xff\xfe\xc3"},
      {"looks like an entry", "3 4\nabcdefg\n"},
      {"looks like the end", "end\n"},
      {"emoji 🌙", "☀ ✉ 💻"},
      {"key\nwith\0break"s, "value"},
      {"large", std::string(1 << 20, 'x')},
  });
}

std::string read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_bytes(const std::filesystem::path& file, std::string_view bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

std::vector<std::string> folder_listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

TEST(StoreFormat, AwkwardTextsRoundTrip) {
  const app::KeyValueStore store = awkward_store();
  const auto decoded = decode_store(encode_store(store));
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->entries(), store.entries());
}

TEST(StoreFormat, EmptyStoreRoundTrips) {
  const auto decoded = decode_store(encode_store({}));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->entries().empty());
}

TEST(StoreFormat, EveryCutOffFileIsRejected) {
  // A file cut short anywhere, even right after a whole entry, must not pass for a smaller store.
  const std::string bytes =
      encode_store(store_of({{"app", "(saved_token:None)"}, {"window", "1 2 720 500"}}));
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(decode_store(std::string_view(bytes).substr(0, length)))
        << "accepted the first " << length << " bytes";
  }
}

TEST(StoreFormat, DamagedFilesAreRejected) {
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"another format", "{\"app\":\"x\"}"},
      {"another version", "vesper-store 2\nend\n"},
      {"length too long", "vesper-store 1\n3 9\napp\nvalue\nend\n"},
      {"length too short", "vesper-store 1\n3 3\napp\nvalue\nend\n"},
      {"negative length", "vesper-store 1\n-3 5\napp\nvalue\nend\n"},
      {"leading zero", "vesper-store 1\n03 5\napp\nvalue\nend\n"},
      {"length beyond any size", "vesper-store 1\n3 99999999999999999999999\napp\nend\n"},
      {"no separator", "vesper-store 1\n35\napp\nvalue\nend\n"},
      {"no line break after the key", "vesper-store 1\n3 5\nappvalue\nend\n"},
      {"no line break after the value", "vesper-store 1\n3 5\napp\nvalueend\n"},
      {"key twice", "vesper-store 1\n1 1\na\nb\n1 1\na\nc\nend\n"},
      {"bytes after the end", "vesper-store 1\nend\nx"},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_FALSE(decode_store(bytes)) << name;
  }
}

TEST(StoreFile, WriteThenReadRoundTrips) {
  ScratchFolder scratch;
  const auto file = scratch.path() / "data" / "Vesper" / "app.store";
  const app::KeyValueStore store = awkward_store();
  ASSERT_TRUE(write_store_file(file, encode_store(store)));
  const auto read = read_store_file(file);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->entries(), store.entries());
}

TEST(StoreFile, FolderAndFileAreTheUsersAloneWhateverTheUmask) {
  ScratchFolder scratch;
  const mode_t previous = ::umask(0);
  const auto file = scratch.path() / "data" / "Vesper" / "app.store";
  const auto written = write_store_file(file, encode_store(store_of({{"app", "x"}})));
  ::umask(previous);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
}

TEST(StoreFile, WiderModesLeftFromBeforeAreNarrowed) {
  ScratchFolder scratch;
  const auto folder = scratch.path() / "Vesper";
  const auto file = folder / "app.store";
  std::filesystem::create_directories(folder);
  ::chmod(folder.c_str(), 0755);
  write_bytes(file, encode_store(store_of({{"app", "old"}})));
  ::chmod(file.c_str(), 0666);

  ASSERT_TRUE(write_store_file(file, encode_store(store_of({{"app", "new"}}))));
  EXPECT_EQ(mode_of(folder), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
}

// A save that fails half-way (here the disk "fills up" under a file size limit) must leave the
// previous file whole and no temporary file behind.
TEST(StoreFile, FailedWriteKeepsTheOldFile) {
  ScratchFolder scratch;
  const auto file = scratch.path() / "Vesper" / "app.store";
  const std::string old_bytes = encode_store(store_of({{"app", "signed in"}}));
  ASSERT_TRUE(write_store_file(file, old_bytes));

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto written =
      write_store_file(file, encode_store(store_of({{"app", std::string(100000, 'n')}})));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous_handler);

  ASSERT_FALSE(written);
  EXPECT_EQ(read_bytes(file), old_bytes);
  EXPECT_EQ(folder_listing(file.parent_path()), std::vector<std::string>{"app.store"});
}

TEST(StoreFile, FailedRenameLeavesNoTemporaryFile) {
  ScratchFolder scratch;
  const auto file = scratch.path() / "Vesper" / "app.store";
  std::filesystem::create_directories(file / "in the way");
  EXPECT_FALSE(write_store_file(file, encode_store(store_of({{"app", "x"}}))));
  EXPECT_EQ(folder_listing(file.parent_path()), std::vector<std::string>{"app.store"});
}

TEST(StoreFile, MissingFileIsAnEmptyStore) {
  ScratchFolder scratch;
  const auto read = read_store_file(scratch.path() / "nothing here" / "app.store");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->entries().empty());
}

TEST(StoreFile, UnreadableFilesAreErrors) {
  ScratchFolder scratch;
  const auto garbage = scratch.path() / "garbage";
  write_bytes(garbage, "\x89PNG not a store");
  EXPECT_FALSE(read_store_file(garbage));
  const auto folder = scratch.path() / "a folder";
  std::filesystem::create_directories(folder);
  EXPECT_FALSE(read_store_file(folder));
}

TEST(StoreKeeper, UnreadableFileStartsEmptyAndIsReplacedOnSave) {
  ScratchFolder scratch;
  const auto file = scratch.path() / "Vesper" / "app.store";
  std::filesystem::create_directories(file.parent_path());
  write_bytes(file, encode_store(store_of({{"app", "x"}})).substr(0, 20));

  StoreKeeper keeper = StoreKeeper::open_file(file);
  ASSERT_NE(keeper.store(), nullptr);
  EXPECT_TRUE(keeper.store()->entries().empty());
  keeper.entries().set("app", "fresh");
  keeper.write(false);
  const auto read = read_store_file(file);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->get("app"), "fresh");
}

TEST(StoreKeeper, NoFileMeansNoStore) {
  StoreKeeper keeper = StoreKeeper::open_file(std::nullopt);
  EXPECT_EQ(keeper.store(), nullptr);
  keeper.write(true);  // nowhere to write: nothing happens
}

}  // namespace
}  // namespace vesper::shell
