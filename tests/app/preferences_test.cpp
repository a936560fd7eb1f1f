/*
 * Pins down the text form of the preferences and the store entry that holds it. write_preferences
 * turns a Preferences value into name=value lines under a version line; read_preferences turns
 * such text back, or refuses it whole with a kind, a line and a name. load_preferences and
 * save_preferences apply the two to one key of a KeyValueStore, and VesperApp reads that entry
 * when constructed and writes it in save. Settings with unknown names travel along in the kept
 * list, so they have to survive the same trips.
 */
#include "src/app/preferences.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/app/vesper_app.hpp"
#include "tests/support/log_capture.hpp"

namespace vesper::app {
namespace {

using Kind = PreferencesError::Kind;

// The canonical form, compared byte for byte: the version comes first, the order of the lines
// counts, and the last line ends in a newline too.
constexpr const char* defaults_text =
    "version=1\n"
    "follow_new_messages=false\n"
    "desktop_notifications=true\n"
    "send_with_enter=false\n"
    "send_with_ctrl_enter=false\n"
    "show_what_is_happening=false\n"
    "local_time=false\n"
    "replies_edits_reactions=false\n"
    "ask_before_deleting_account=false\n"
    "fast_history=false\n"
    "people_and_moderation=false\n"
    "keep_room_list_up_to_date=false\n";

TEST(Preferences, DefaultsAreOffButNotificationsAndWriteEveryPreference) {
  struct Case {
    const char* label;
    bool on;
  };
  const Case expected[] = {
      {"Follow new messages", false},
      {"Desktop notifications", true},
      {"Send with Enter", false},
      {"Send with Ctrl+Enter", false},
      {"Show what is happening", false},
      {"Local time", false},
      {"Replies, edits and reactions", false},
      {"Ask before deleting the account", false},
      {"Fast history", false},
      {"People and moderation", false},
      {"Keep the room list up to date", false},
  };
  const Preferences defaults;
  // Stops the test on a mismatch, because the loop indexes preference_fields by the length of
  // expected. A preference added without a row here fails at this point.
  ASSERT_EQ(preference_fields.size(), std::size(expected));
  for (std::size_t at = 0; at < std::size(expected); ++at) {
    EXPECT_EQ(preference_fields[at].label, expected[at].label);
    EXPECT_EQ(defaults.*(preference_fields[at].member), expected[at].on) << expected[at].label;
  }
  EXPECT_EQ(write_preferences(defaults), std::string(defaults_text));
}

TEST(Preferences, EveryChoiceAndKeptSettingSurvivesARoundTrip) {
  for (const auto& field : preference_fields) {
    SCOPED_TRACE(std::string(field.name));
    Preferences changed;
    // Flips one preference at a time, so a name wired to the wrong member shows up when the whole
    // values are compared.
    changed.*(field.member) = !(changed.*(field.member));
    // The accent value holds its own "=" and spaces, so it survives only if the line is split at
    // the first "=". An empty value is legal, unlike an empty name.
    changed.kept = {{"compact_mode", "on"}, {"theme.accent", "#ff8800 = orange"}, {"empty", ""}};
    const auto text = write_preferences(changed);
    ASSERT_TRUE(text.has_value());
    EXPECT_NE(*text, defaults_text);
    EXPECT_EQ(read_preferences(*text), changed);
  }
}

TEST(Preferences, ReadsWhatAHandOrANewerVersionWrote) {
  // Starts from the defaults, so each case states only what its text changes.
  const auto with = [](auto change) {
    Preferences preferences;
    change(preferences);
    return preferences;
  };
  struct Case {
    const char* text;
    Preferences expected;
  };
  const Case cases[] = {
      {"version=1\n", {}},  // every missing preference takes its default
      {"version=1\nlocal_time=true", with([](auto& p) { p.local_time = true; })},
      {"\n\nversion=1\n\n  send_with_enter = true \r\n\t\n",
       with([](auto& p) { p.send_with_enter = true; })},
      {"version=1\r\ndesktop_notifications=false\r\n",
       with([](auto& p) { p.desktop_notifications = false; })},
      {"version=1\ncompact_mode=on\nfast_history=true\nx.y=1=2\n", with([](auto& p) {
         p.fast_history = true;
         // Unknown names are kept in the order read, not refused. "x.y=1=2" splits at the first
         // "=", giving the name "x.y" and the value "1=2".
         p.kept = {{"compact_mode", "on"}, {"x.y", "1=2"}};
       })},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const auto read = read_preferences(text);
    ASSERT_TRUE(read.has_value()) << read.error().describe();
    EXPECT_EQ(*read, expected);
    // What was read writes back in the canonical form and reads again as the same.
    EXPECT_EQ(read_preferences(write_preferences(*read).value()), expected);
  }
}

TEST(Preferences, DamagedTextIsRefusedAsAWholeWithItsLine) {
  struct Case {
    // Not a plain C string as in the test above: one case begins with a NUL byte and needs its
    // length of 5 given, or it would be empty.
    std::string text;
    PreferencesError expected;
  };
  const Case cases[] = {
      {"", {Kind::no_version, 0, ""}},
      {"\n \n", {Kind::no_version, 0, ""}},
      {"local_time=true\nversion=1\n", {Kind::no_version, 1, ""}},
      {"version=one\n", {Kind::no_version, 1, ""}},
      {"version\n", {Kind::no_version, 1, ""}},
      {std::string("\0\xff\xfe=\x01", 5), {Kind::no_version, 1, ""}},
      {"\nversion=2\nlocal_time=true\n", {Kind::unknown_version, 2, "2"}},
      {"version=1\nlocal_time\n", {Kind::not_a_setting, 2, "local_time"}},
      {"version=1\n=true\n", {Kind::not_a_setting, 2, ""}},
      {"version=1\nlocal_time=yes\n", {Kind::not_a_choice, 2, "local_time"}},
      {"version=1\nlocal_time=\n", {Kind::not_a_choice, 2, "local_time"}},
      {"version=1\nlocal_time=True\n", {Kind::not_a_choice, 2, "local_time"}},
      {"version=1\nlocal_time=true\n\nlocal_time=false\n", {Kind::repeated, 4, "local_time"}},
      {"version=1\nversion=1\n", {Kind::repeated, 2, "version"}},
      {"version=1\nzz=1\nzz=2\n", {Kind::repeated, 3, "zz"}},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const auto read = read_preferences(text);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error(), expected) << read.error().describe();
  }
  EXPECT_EQ((PreferencesError{Kind::not_a_choice, 2, "local_time"}).describe(),
            "line 2: \"local_time\" is neither true nor false");
}

TEST(Preferences, AKeptSettingThatWouldNotReadBackIsNotWritten) {
  // Each would come back changed or refused. {"a=b", "x"} would be written as "a=b=x" and read as
  // "a" with "b=x"; outer spaces would be trimmed; a newline would begin another line; a known or
  // repeated name would clash with its other line.
  const std::vector<std::vector<KeptSetting>> cases = {
      {{"", "x"}},
      {{"a=b", "x"}},
      {{" a", "x"}},
      {{"a", "x "}},
      {{"a", "x\ny"}},
      {{"a\nb", "x"}},
      {{"local_time", "true"}},
      {{"version", "2"}},
      {{"a", "1"}, {"a", "2"}},
  };
  for (const auto& kept : cases) {
    SCOPED_TRACE(kept.back().name);
    Preferences preferences;
    preferences.kept = kept;
    const auto written = write_preferences(preferences);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().kind, Kind::unwritable_kept);
  }
}

TEST(Preferences, TheStoreKeepsThemUnderTheirOwnKey) {
  KeyValueStore store;
  // Another entry in the same store, there to show that saving preferences leaves it alone.
  store.set("app", "(saved_username:None,saved_token:None,saved_auth_address:None)");

  const auto nothing = load_preferences(store);
  EXPECT_EQ(nothing.preferences, Preferences{});
  EXPECT_EQ(nothing.error, std::nullopt);

  Preferences chosen;
  chosen.follow_new_messages = true;
  ASSERT_TRUE(save_preferences(store, chosen).has_value());
  EXPECT_EQ(store.get("app"), "(saved_username:None,saved_token:None,saved_auth_address:None)");
  ASSERT_TRUE(store.get("preferences").has_value());
  const auto loaded = load_preferences(store);
  EXPECT_EQ(loaded.preferences, chosen);
  EXPECT_EQ(loaded.error, std::nullopt);

  // Loading a damaged entry gives plain defaults together with the error, while a missing entry
  // above gave defaults and no error.
  store.set("preferences", "version=1\nfollow_new_messages=maybe\n");
  const auto damaged = load_preferences(store);
  EXPECT_EQ(damaged.preferences, Preferences{});
  ASSERT_TRUE(damaged.error.has_value());
  EXPECT_EQ(damaged.error->kind, Kind::not_a_choice);

  Preferences unwritable;
  // An empty name cannot be written, so the save has to fail before it touches the store.
  unwritable.kept = {{"", ""}};
  EXPECT_FALSE(save_preferences(store, unwritable).has_value());
  EXPECT_EQ(store.get("preferences"), "version=1\nfollow_new_messages=maybe\n");  // untouched
}

// Through the application: the entry is read at start, and one this version cannot read is kept
// as it is until the user changes a preference.
TEST(Preferences, TheApplicationKeepsAnUnreadableEntryUntilAChoiceIsMade) {
  KeyValueStore store;
  store.set("preferences", "version=2\nsomething_new=1\n");
  // Has to exist before the application, whose constructor reads the entry and logs the warning.
  testing_support::LogCapture shell_log("vesper_client::shell");
  VesperApp app(Runtime{}, &store);
  EXPECT_EQ(app.preferences, Preferences{});
  const auto lines = shell_log.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, spdlog::level::warn);
  EXPECT_TRUE(lines[0].text.starts_with(R"(The stored "preferences" value could not be read)"))
      << lines[0].text;

  // preferences_changed is not set yet, so this save must not replace the entry with defaults.
  app.save(store);
  EXPECT_EQ(store.get("preferences"), "version=2\nsomething_new=1\n");

  app.preferences.local_time = true;
  app.preferences_changed = true;
  app.save(store);
  // A second application on the same store shows that the entry was rewritten in a form this
  // version reads.
  const VesperApp restarted(Runtime{}, &store);
  EXPECT_TRUE(restarted.preferences.local_time);
}

}  // namespace
}  // namespace vesper::app
