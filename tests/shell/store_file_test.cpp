/*
 * Checks how a key-value store is turned into bytes, written to disk, read back and rescued when
 * damaged. The format tests run encode_store, decode_store and salvage_store on strings in memory,
 * while the file tests add real folders, permission modes and failing writes. The keeper tests
 * mostly put a file in place first, open it through StoreKeeper, and then look at the store, the
 * neighbouring files and the log. The strict reader refuses damaged input outright, whereas
 * salvage returns the entries that still read and lists the damage. Tests that change the umask, a
 * resource limit or folder permissions put them back before they check the outcome.
 */
#include "src/shell/store_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "src/shell/store_keeper.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

namespace vesper::shell {
namespace {

using testing_support::file_bytes;
using testing_support::LogCapture;
using testing_support::TempFolder;
using testing_support::write_bytes;
using namespace std::string_literals;

// Takes the list by value, so the loop below owns the strings and may move them into the store.
app::KeyValueStore store_of(std::vector<std::pair<std::string, std::string>> entries) {
  app::KeyValueStore store;
  // The reference must stay non-const: moving from const strings would quietly copy them.
  for (auto& [key, value] : entries)
    store.set(std::move(key), std::move(value));
  return store;
}

// Holds texts that would break a format relying on separators or terminators instead of lengths:
// empty strings, line breaks, invalid UTF-8, and values that imitate an entry or the closing line.
// The s suffix on the texts with a NUL matters, since a plain literal would stop at the first one:
// "a\0b\0"s has four bytes, without the suffix it would be "a". The large value is 1 << 20 =
// 1,048,576 bytes.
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

// Gives the permission bits together with set-user-ID, set-group-ID and sticky, without the file
// type, so a folder compares equal to a plain 0700. If stat fails the test is marked as failed but
// goes on, and the zeroed status makes the result 0.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

// Gives bare names, hidden ones included, in whatever order the file system yields them. Compare
// the result directly only when one name is expected, and sort it otherwise. A folder that does
// not exist makes the iterator throw.
std::vector<std::string> folder_listing(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// The comparison covers the whole map, so an entry that is lost, added or changed by a single byte
// fails the test.
TEST(StoreFormat, AwkwardTextsRoundTrip) {
  const app::KeyValueStore store = awkward_store();
  const auto decoded = decode_store(encode_store(store));
  ASSERT_TRUE(decoded) << decoded.error().message;
  EXPECT_EQ(decoded->entries(), store.entries());
}

// A store without entries still has to encode to something the decoder accepts, since empty input
// is itself rejected as a cut-off file.
TEST(StoreFormat, EmptyStoreRoundTrips) {
  const auto decoded = decode_store(encode_store({}));
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->entries().empty());
}

// The closing "end" line is what makes this possible: without it, a file cut between the two
// entries would look like a complete store with one.
TEST(StoreFormat, EveryCutOffFileIsRejected) {
  // A file cut short anywhere, even right after a whole entry, must not pass for a smaller store.
  const std::string bytes =
      encode_store(store_of({{"app", "(saved_token:None)"}, {"window", "1 2 720 500"}}));
  // Runs from zero bytes to one short of the full size, so even a file that lacks nothing but its
  // last line break has to be refused.
  for (std::size_t length = 0; length < bytes.size(); ++length) {
    EXPECT_FALSE(decode_store(std::string_view(bytes).substr(0, length)))
        << "accepted the first " << length << " bytes";
  }
}

// Each input strays from the format in one respect. In "length too long" the nine bytes claimed
// for the value are "value\nend", and the line break that follows even fits, so what gives the
// damage away is that no closing line is left. In "length too short" the value would be "val", and
// the next byte is "u" where a line break is due.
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

// Neither "data" nor "Vesper" exists yet, so the write has to create the missing folders as well
// as the file.
TEST(StoreFile, WriteThenReadRoundTrips) {
  TempFolder scratch;
  const auto file = scratch.path() / "data" / "Vesper" / "app.store";
  const app::KeyValueStore store = awkward_store();
  ASSERT_TRUE(write_store_file(file, encode_store(store)));
  const auto read = read_store_file(file);
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->entries(), store.entries());
}

TEST(StoreFile, FolderAndFileAreTheUsersAloneWhateverTheUmask) {
  TempFolder scratch;
  // With a umask of 0 the system strips nothing from the modes asked for, so the modes found below
  // are those the code itself chose. A usual umask of 022 could hide a file created too wide.
  const mode_t previous = ::umask(0);
  const auto file = scratch.path() / "data" / "Vesper" / "app.store";
  const auto written = write_store_file(file, encode_store(store_of({{"app", "x"}})));
  ::umask(previous);
  // Checked only once the umask is back: a failing ASSERT returns from the test at once, and the
  // umask belongs to the whole process.
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
}

// Starts with a folder at 0755 and a file at 0666. Saving must bring both down to 0700 and 0600,
// so it is not enough to set modes on what the save newly creates.
TEST(StoreFile, WiderModesLeftFromBeforeAreNarrowed) {
  TempFolder scratch;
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
  TempFolder scratch;
  const auto file = scratch.path() / "Vesper" / "app.store";
  const std::string old_bytes = encode_store(store_of({{"app", "signed in"}}));
  ASSERT_TRUE(write_store_file(file, old_bytes));

  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Going over the file size limit raises SIGXFSZ, which by default ends the process. With the
  // signal ignored, the write returns an error instead, much as it does on a full disk.
  const auto previous_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered. An unprivileged process may raise that again up to the hard
  // limit, but could not undo a lowered hard limit. The 100,000-byte value below is far beyond
  // 4096 bytes, while the old file fits easily.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const auto written =
      write_store_file(file, encode_store(store_of({{"app", std::string(100000, 'n')}})));
  ::setrlimit(RLIMIT_FSIZE, &saved);
  ::signal(SIGXFSZ, previous_handler);

  // Limit and signal handler are restored before this line, so a failure here cannot leave later
  // tests with a 4096-byte limit.
  ASSERT_FALSE(written);
  EXPECT_EQ(file_bytes(file), old_bytes);
  // The exact listing proves that no partly written neighbour was left in the folder.
  EXPECT_EQ(folder_listing(file.parent_path()), std::vector<std::string>{"app.store"});
}

// Puts a folder that is not empty where the store file belongs. The new bytes can be written
// beside it, but a file cannot be renamed over a folder, so the save fails at its last step and
// must clean up after itself.
TEST(StoreFile, FailedRenameLeavesNoTemporaryFile) {
  TempFolder scratch;
  const auto file = scratch.path() / "Vesper" / "app.store";
  std::filesystem::create_directories(file / "in the way");
  EXPECT_FALSE(write_store_file(file, encode_store(store_of({{"app", "x"}}))));
  // The single name is the obstructing folder itself, still in place.
  EXPECT_EQ(folder_listing(file.parent_path()), std::vector<std::string>{"app.store"});
}

// Here even the parent folder is missing. That is the ordinary first start, so it gives a store
// without entries and not an error.
TEST(StoreFile, MissingFileIsAnEmptyStore) {
  TempFolder scratch;
  const auto read = read_store_file(scratch.path() / "nothing here" / "app.store");
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->entries().empty());
}

// Unlike a missing file, something that exists but holds no store has to be reported. Were it read
// as an empty store, the next save would replace it.
TEST(StoreFile, UnreadableFilesAreErrors) {
  TempFolder scratch;
  const auto garbage = scratch.path() / "garbage";
  write_bytes(garbage, "\x89PNG not a store");
  EXPECT_FALSE(read_store_file(garbage));
  const auto folder = scratch.path() / "a folder";
  std::filesystem::create_directories(folder);
  EXPECT_FALSE(read_store_file(folder));
}

// Picks out the copies set beside the store file. The prefix "app.store." with its final dot
// leaves out "app.store" itself but matches damaged, newer and temporary names alike.
std::vector<std::string> names_starting(const std::filesystem::path& folder,
                                        std::string_view prefix) {
  std::vector<std::string> names;
  for (const auto& name : folder_listing(folder)) {
    if (name.starts_with(prefix)) names.push_back(name);
  }
  return names;
}

// Where decode_store gives up, salvage skips the unreadable stretch and goes on at the next entry
// it recognises. The table below damages one part at a time and names the entries that must
// survive.
TEST(StoreFormat, SalvageKeepsEveryEntryThatCanBeRead) {
  const std::string head = "vesper-store 1\n";
  const std::string first = "5 1\ntheme\nD\n";
  // The stated lengths fit the texts: "app" has 3 bytes and "(saved_token:None)" has 18. The
  // damaged cases below change such a number or the bytes around it.
  const std::string app = "3 18\napp\n(saved_token:None)\n";
  const std::string last = "6 11\nwindow\n1 2 720 500\n";
  using Entries = std::map<std::string, std::string>;
  const Entries all = {{"theme", "D"}, {"app", "(saved_token:None)"}, {"window", "1 2 720 500"}};
  const Entries without_app = {{"theme", "D"}, {"window", "1 2 720 500"}};
  // The less obvious cases: substr(0, 12) keeps "6 11\nwindow\n" and none of the value. A length
  // of 16 ends two bytes before the 18-byte value does, and 25 runs on into "window", so neither
  // is followed by a line break. A key stored twice is dropped altogether, even with equal values,
  // as nothing tells which one counts. In the last case the header has lost its line break and
  // runs into "5 1", which costs the theme entry too.
  const struct {
    const char* name;
    std::string bytes;
    Entries kept;
  } cases[] = {
      {"whole", head + first + app + last + "end\n", all},
      {"no closing line", head + first + app + last, all},
      {"cut inside the last entry",
       head + first + app + last.substr(0, 12),
       {{"theme", "D"}, {"app", "(saved_token:None)"}}},
      {"cut inside a length", head + first + "3 1", {{"theme", "D"}}},
      {"damaged length line", head + first + "3x18\napp\n(saved_token:None)\n" + last + "end\n",
       without_app},
      {"value shorter than its length",
       head + first + "3 16\napp\n(saved_token:None)\n" + last + "end\n", without_app},
      {"value longer than its length",
       head + first + "3 25\napp\n(saved_token:None)\n" + last + "end\n", without_app},
      {"a key stored twice", head + app + first + app + last + "end\n", without_app},
      {"bytes after the end", head + first + app + last + "end\nstray", all},
      {"not a store file", "{\"app\":\"x\"}", {}},
      {"another version", "vesper-store 2\n" + first + "end\n", {{"theme", "D"}}},
      {"a damaged header and a damaged first entry",
       "vesper-store 1" + first + app + "end\n",
       {{"app", "(saved_token:None)"}}},
  };
  for (const auto& [name, bytes, kept] : cases) {
    const SalvagedStore salvaged = salvage_store(bytes);
    EXPECT_EQ(salvaged.store.entries(), kept) << name;
    // Damage must be reported in every case but the whole file, also where all entries survive, as
    // with a missing closing line. The string_view makes this compare the text and not the
    // pointers.
    EXPECT_EQ(salvaged.damage.empty(), std::string_view(name) == "whole") << name;
  }
}

TEST(StoreFormat, SalvageNeverTakesALineInsideAValueForAnEntry) {
  // Damage in the header of an entry whose value reads like entries must not bring those back.
  app::KeyValueStore store = awkward_store();
  std::string bytes = encode_store(store);
  // The key "looks like an entry" has 19 bytes and its value 12, which gives the length line to
  // search for.
  const std::string header_line = "19 12\nlooks like an entry\n";
  const auto at = bytes.find(header_line);
  ASSERT_NE(at, std::string::npos);
  // Overwrites the space between the two numbers: "19 12" becomes "19x12" and no longer gives any
  // lengths, while the size of the file and all other bytes stay the same.
  bytes[at + 2] = 'x';
  const SalvagedStore salvaged = salvage_store(bytes);
  auto expected = store.entries();
  expected.erase("looks like an entry");
  EXPECT_EQ(salvaged.store.entries(), expected);
  // The length line, the key and the value lines behind it are skipped as one stretch, so they
  // count as one piece of damage and not one per line.
  EXPECT_EQ(salvaged.damage.size(), 1u);
}

TEST(StoreKeeper, DamagedFileIsSetAsideAndItsReadableEntriesKept) {
  TempFolder scratch;
  const auto file = scratch.path() / "Vesper" / "app.store";
  std::filesystem::create_directories(file.parent_path());
  const std::string whole = encode_store(store_of({{"app", "signed in"}, {"window", "1 2 3 4"}}));
  // Ten bytes from the end lies inside the last value: "end\n" takes four, the line break before
  // it one, and five more come off "1 2 3 4", leaving "1 ". Only the app entry is still complete.
  const std::string damaged = whole.substr(0, whole.size() - 10);
  write_bytes(file, damaged);
  ::chmod(file.c_str(), 0644);

  // Has to exist before the file is opened, as that is when the damage is logged.
  LogCapture log("vesper_client::shell");
  StoreKeeper keeper = StoreKeeper::open_file(file);
  ASSERT_NE(keeper.store(), nullptr);
  EXPECT_EQ(keeper.store()->entries(), (std::map<std::string, std::string>{{"app", "signed in"}}));

  // Set aside byte for byte, and the store file is whole again before any save.
  const auto aside = names_starting(file.parent_path(), "app.store.damaged-");
  // ASSERT, because the lines below index the list.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(file_bytes(file.parent_path() / aside[0]), damaged);
  EXPECT_EQ(mode_of(file.parent_path() / aside[0]), 0600u) << "it may hold the token";
  // Uses the strict reader, so this passes only if opening has already replaced the damaged file
  // with a valid one.
  const auto reread = read_store_file(file);
  ASSERT_TRUE(reread) << reread.error().message;
  EXPECT_EQ(reread->get("app"), "signed in");
  const std::string logged = log.text();
  EXPECT_NE(logged.find("kept the entries \"app\""), std::string::npos) << logged;
  EXPECT_NE(logged.find("set the file aside as " + (file.parent_path() / aside[0]).string()),
            std::string::npos)
      << logged;
  // The log may name keys but must not show values, since a value can be the login.
  EXPECT_EQ(logged.find("signed in"), std::string::npos) << "a value was logged: " << logged;

  // Damaged again at the next start: a second copy beside the first, none overwritten.
  write_bytes(file, "garbage");
  // The contents differ from the first damage, so the unchanged first copy below proves that the
  // second went to a name of its own.
  StoreKeeper again = StoreKeeper::open_file(file);
  EXPECT_EQ(names_starting(file.parent_path(), "app.store.damaged-").size(), 2u);
  EXPECT_EQ(file_bytes(file.parent_path() / aside[0]), damaged);
}

// The entries carry their own lengths, so whatever became of the first line, the saved login
// after it still reads; the file as it was is kept beside the new one, and stays so after saves.
TEST(StoreKeeper, TheLoginIsSalvagedWhateverTheHeaderSays) {
  const std::string login =
      R"((saved_username:Some("@ann:localhost"),saved_token:Some("tok"),saved_auth_address:Some("localhost:5052")))";
  // The length is taken from the login itself, so the entries are well formed and only the header
  // differs between the cases.
  const std::string entries = "3 " + std::to_string(login.size()) + "\napp\n" + login +
                              "\n6 11\nwindow\n1 2 720 500\nend\n";
  // A damaged and a newer header lead to different names for the copy and different log texts,
  // though the entries are rescued either way. The skipped 15 bytes are the 14 of "vesper-stmre 1"
  // and its line break.
  const struct {
    const char* name;
    std::string header;
    const char* aside_prefix;
    const char* logged;
  } cases[] = {
      {"a flipped byte", "vesper-stmre 1\n", "app.store.damaged-",
       "is damaged (damaged header (15 bytes skipped))"},
      {"upper case", "VESPER-STORE 1\n", "app.store.damaged-",
       "is damaged (damaged header (15 bytes skipped))"},
      {"missing", "", "app.store.damaged-", "is damaged (no header)"},
      {"a newer version", "vesper-store 2\n", "app.store.newer-",
       "is from a newer version of Vesper (its header is \"vesper-store 2\")"},
  };
  for (const auto& [name, header, aside_prefix, logged] : cases) {
    SCOPED_TRACE(name);
    TempFolder scratch;
    const auto file = scratch.path() / "Vesper" / "app.store";
    std::filesystem::create_directories(file.parent_path());
    const std::string original = header + entries;
    write_bytes(file, original);

    LogCapture log("vesper_client::shell");
    StoreKeeper keeper = StoreKeeper::open_file(file);
    ASSERT_NE(keeper.store(), nullptr);
    EXPECT_EQ(keeper.store()->get("app"), login);
    EXPECT_EQ(keeper.store()->get("window"), "1 2 720 500");
    // Searches with the short prefix so that a copy of the wrong kind, or a leftover temporary
    // file, would be counted too.
    const auto aside = names_starting(file.parent_path(), "app.store.");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(aside[0].starts_with(aside_prefix)) << aside[0];
    const auto aside_file = file.parent_path() / aside[0];
    const std::string text = log.text();
    EXPECT_NE(text.find(std::string(logged) +
                        "; kept the entries \"app\", \"window\"; set the "
                        "file aside as " +
                        aside_file.string()),
              std::string::npos)
        << text;
    EXPECT_EQ(text.find("tok"), std::string::npos) << "a value was logged: " << text;

    // Saves go to a whole file of this version; the copy is never written over.
    keeper.entries().set("app", "(saved_username:None,saved_token:None,saved_auth_address:None)");
    // Only "app" was changed, so the window entry found in the file afterwards shows that a save
    // writes the salvaged entries as well.
    keeper.write(true);
    EXPECT_EQ(file_bytes(aside_file), original);
    EXPECT_EQ(mode_of(aside_file), 0600u);
    const auto reread = read_store_file(file);
    ASSERT_TRUE(reread) << reread.error().message;
    EXPECT_EQ(reread->get("window"), "1 2 720 500");
  }
}

TEST(StoreKeeper, ANewerVersionsFileThatCannotBeSetAsideIsNeverOverwritten) {
  // Root may write to a folder whatever its mode, so the copy would succeed and the situation
  // under test would not arise.
  if (::geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind root";
  TempFolder scratch;
  const auto file = scratch.path() / "Vesper" / "app.store";
  std::filesystem::create_directories(file.parent_path());
  const std::string newer = "vesper-store 2\n3 5\napp\nlogin\nend\n";
  write_bytes(file, newer);
  ::chmod(file.parent_path().c_str(), 0500);
  // With the folder at 0500 nothing in it can be created, renamed or removed, so the file cannot
  // be set aside. The keeper must then give up saving, or the only copy of the newer file would be
  // lost.
  LogCapture log("vesper_client::shell");
  StoreKeeper keeper = StoreKeeper::open_file(file);
  keeper.entries().set("app", "fresh");
  keeper.write(true);
  ::chmod(file.parent_path().c_str(), 0700);
  // Still the original bytes, although an entry was set and a write asked for.
  EXPECT_EQ(file_bytes(file), newer);
  EXPECT_NE(log.text().find("is from a newer version of Vesper"), std::string::npos) << log.text();
}

// A whole file whose "app" value the application cannot read: the application saves its defaults
// over it, so the file as it was is set aside first, as damage is.
TEST(StoreKeeper, AnEntryTheApplicationCannotReadIsSetAsideBeforeItIsReplaced) {
  TempFolder scratch;
  const auto file = scratch.path() / "Vesper" / "app.store";
  // The app value lacks its closing parenthesis. To the store format it is just bytes of the right
  // length, so the file is whole; only the application that parses the value can tell.
  const std::string original =
      encode_store(store_of({{"app", "(saved_token:Some(\"tok\")"}, {"window", "1 2 3 4"}}));
  ASSERT_TRUE(write_store_file(file, original));

  LogCapture log("vesper_client::shell");
  StoreKeeper keeper = StoreKeeper::open_file(file);
  EXPECT_TRUE(names_starting(file.parent_path(), "app.store.").empty()) << "the file is whole";
  // The caller has to ask for this before it replaces the entry, because the keeper has no way to
  // notice the bad value by itself.
  keeper.set_aside_before_replacing("app");
  const auto aside = names_starting(file.parent_path(), "app.store.damaged-");
  ASSERT_EQ(aside.size(), 1u);
  const auto aside_file = file.parent_path() / aside[0];
  EXPECT_EQ(file_bytes(aside_file), original);
  EXPECT_EQ(mode_of(aside_file), 0600u);
  EXPECT_NE(log.text().find("holds a \"app\" value that cannot be read; set the file aside as " +
                            aside_file.string()),
            std::string::npos)
      << log.text();
  EXPECT_EQ(log.text().find("tok"), std::string::npos) << "a value was logged: " << log.text();

  keeper.entries().set("app", "(saved_username:None,saved_token:None,saved_auth_address:None)");
  keeper.write(true);
  EXPECT_EQ(file_bytes(aside_file), original);
  const auto reread = read_store_file(file);
  ASSERT_TRUE(reread) << reread.error().message;
  // Setting the file aside does not empty the store: the window entry is still there to be saved.
  EXPECT_EQ(reread->get("window"), "1 2 3 4");

  // A damaged file is set aside as it is read: asking again keeps no second copy.
  write_bytes(file, original.substr(0, original.size() - 2));
  // Cutting two bytes leaves "en" for a closing line, so opening sets this file aside. That makes
  // two copies with the earlier one, and a repeated copy would make three.
  StoreKeeper damaged = StoreKeeper::open_file(file);
  damaged.set_aside_before_replacing("app");
  EXPECT_EQ(names_starting(file.parent_path(), "app.store.damaged-").size(), 2u);
}

// The same rule as for a newer version's file, here with contents from which no entry can be
// rescued: they are still not given up for a fresh store.
TEST(StoreKeeper, DamagedFileThatCannotBeSetAsideIsNeverOverwritten) {
  if (::geteuid() == 0) GTEST_SKIP() << "folder permissions do not bind root";
  TempFolder scratch;
  const auto file = scratch.path() / "Vesper" / "app.store";
  std::filesystem::create_directories(file.parent_path());
  write_bytes(file, "garbage");
  ::chmod(file.parent_path().c_str(), 0500);
  StoreKeeper keeper = StoreKeeper::open_file(file);
  keeper.entries().set("app", "fresh");
  keeper.write(true);
  ::chmod(file.parent_path().c_str(), 0700);
  EXPECT_EQ(file_bytes(file), "garbage");
}

TEST(StoreKeeper, NonRegularFileInTheStoresPlaceIsRefusedWithoutWaiting) {
  TempFolder scratch;
  const auto folder = scratch.path() / "Vesper";
  std::filesystem::create_directories(folder);
  const auto fifo = folder / "app.store";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No writer ever opens the FIFO: a blocking open would never return.
  const auto loaded = load_store_file(fifo);
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().message.find("is a FIFO, not a regular file"), std::string::npos)
      << loaded.error().message;

  LogCapture log("vesper_client::shell");
  StoreKeeper keeper = StoreKeeper::open_file(fifo);
  EXPECT_EQ(keeper.store(), nullptr);
  // Without a store the write must do nothing; the check below shows that the FIFO was not
  // replaced by a regular file.
  keeper.write(true);
  EXPECT_TRUE(std::filesystem::is_fifo(fifo));
  EXPECT_NE(log.text().find("Cannot use the settings file"), std::string::npos);

  const auto folder_in_place = scratch.path() / "Other" / "app.store";
  std::filesystem::create_directories(folder_in_place);
  // A folder in the file's place is refused in the same way, with no store to work on.
  EXPECT_EQ(StoreKeeper::open_file(folder_in_place).store(), nullptr);
}

TEST(StoreKeeper, TemporaryFilesOfUnfinishedSavesAreRemovedAtStart) {
  TempFolder scratch;
  const auto folder = scratch.path() / "Vesper";
  const auto file = folder / "app.store";
  ASSERT_TRUE(write_store_file(file, encode_store(store_of({{"app", "x"}}))));
  write_bytes(folder / "app.store.Ab12Cd", "a killed save, token inside");
  write_bytes(folder / "app.store.damaged-20261231T120000Z", "kept on purpose");
  write_bytes(folder / "app.store.notes", "not ours");
  // Another copy of the program in the middle of its save holds the lock.
  write_bytes(folder / "app.store.Zz99Yy", "a save still running");
  // A flock belongs to the open file description, so a second open of the same file conflicts even
  // within one process. This descriptor can therefore play the other program.
  const int running = ::open((folder / "app.store.Zz99Yy").c_str(), O_RDONLY);
  ASSERT_GE(running, 0);
  ASSERT_EQ(::flock(running, LOCK_EX), 0);

  // The lock has to be held until opening is over; closing the descriptor releases it.
  StoreKeeper keeper = StoreKeeper::open_file(file);
  ::close(running);
  auto names = folder_listing(folder);
  // The order of a folder listing is not defined. After sorting, the capital "Z" comes before the
  // small "d" and "n".
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names,
            (std::vector<std::string>{"app.store", "app.store.Zz99Yy",
                                      "app.store.damaged-20261231T120000Z", "app.store.notes"}));
  ASSERT_NE(keeper.store(), nullptr);
  EXPECT_EQ(keeper.store()->get("app"), "x");
}

// Stands for a system where no location for the file could be determined: the keeper can still be
// used, it just has no store.
TEST(StoreKeeper, NoFileMeansNoStore) {
  StoreKeeper keeper = StoreKeeper::open_file(std::nullopt);
  EXPECT_EQ(keeper.store(), nullptr);
  keeper.write(true);  // nowhere to write: nothing happens
}

}  // namespace
}  // namespace vesper::shell
