#pragma once
// What the user chose in the Preferences window, kept across runs in the window shell's store
// under "preferences" (never under "app", whose form older and newer versions rely on).
//
// Stored text form, one "name=value" line each, the version first:
//   version=1
//   follow_new_messages=false
//   desktop_notifications=true
//   ...
// Adding a preference keeps version 1: a reader takes the names it knows, gives every name it
// does not know back unchanged when it writes (so a run of an older version keeps a newer one's
// choices), and gives a missing preference its default. A preference whose meaning grows gets a
// new name and goes on writing its old one for older versions (see
// ask_before_irreversible_actions); only a change that an older version would misread under an
// existing name raises the version. A reader refuses a version it does not know.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "src/app/key_value_store.hpp"

namespace vesper::app {

inline constexpr std::string_view preferences_key = "preferences";

// A line of the stored form that this version does not know, kept as it was read.
struct KeptSetting {
  std::string name;
  std::string value;
  bool operator==(const KeptSetting&) const = default;
};

// How the composer sends, beside its ✉ button, which always does. Stored as the two choices of
// older versions, "send_with_enter" and "send_with_ctrl_enter", never both true as written (a
// store of an older version with both gets Enter), so that either version reads the other's.
enum class SendKey {
  button_only,  // Enter breaks the line, as the program plainly does
  enter,        // Enter sends, Shift+Enter breaks the line
  ctrl_enter,   // Ctrl+Enter sends
};

// What departs from the program's documented behaviour is off until the user turns it on; what
// the program adds on top of it is on.
struct Preferences {
  bool follow_new_messages = false;
  bool local_time = false;
  bool replies_edits_reactions = false;
  SendKey send_key = SendKey::button_only;
  bool draft_per_room = false;
  bool keyboard_in_windows = false;
  bool desktop_notifications = true;
  bool show_what_is_happening = false;
  bool people_and_moderation = false;
  bool keep_room_list_up_to_date = false;
  // Stored as "ask_before_irreversible_actions", and, for older versions, which know only the
  // question before deleting the account, also as "ask_before_deleting_account". The two are
  // written alike, so where they differ an older version changed the old one since: it wins.
  bool ask_before_irreversible_actions = false;
  bool fast_history = false;
  std::vector<KeptSetting> kept;  // in the order read
  bool operator==(const Preferences&) const = default;
};

// The headings the Preferences window groups the preferences under, in its order.
enum class PreferenceHeading { reading, writing, notifications, connections, safety, speed };
struct HeadingName {
  PreferenceHeading heading;
  std::string_view name;
};
inline constexpr std::array<HeadingName, 6> preference_headings = {{
    {PreferenceHeading::reading, "Reading"},
    {PreferenceHeading::writing, "Writing"},
    {PreferenceHeading::notifications, "Notifications"},
    {PreferenceHeading::connections, "Connections"},
    {PreferenceHeading::safety, "Safety"},
    {PreferenceHeading::speed, "Speed"},
}};

// One preference that is on or off: its name in the stored form, how the Preferences window shows
// it (its label, the line under it, and its hover text: what changes and, where it departs from
// the program's plain behaviour, what that behaviour is), its member, and whether it belongs to
// the recommended set.
struct PreferenceField {
  std::string_view name;
  std::string_view label;
  bool Preferences::*member;
  PreferenceHeading heading;
  std::string_view description;
  std::string_view hover;
  bool recommended = false;
};

// In the window's order within each heading; the stored form writes them in this order too.
inline constexpr std::array<PreferenceField, 11> preference_fields = {{
    {"follow_new_messages", "Follow new messages", &Preferences::follow_new_messages,
     PreferenceHeading::reading, "The message list stays at the newest message as new ones arrive.",
     "While the list shows its end, each new message scrolls into view.\n"
     "Plain behaviour: the list stays where it is, and \"↓ N new\" leads to what came.",
     true},
    {"local_time", "Local time", &Preferences::local_time, PreferenceHeading::reading,
     "Times in this computer's time zone, with a line between the days.",
     "Each message shows its time of day, and a line names each new day.\n"
     "Plain behaviour: every message shows its full date and time in UTC.",
     true},
    {"replies_edits_reactions", "Replies, edits and reactions",
     &Preferences::replies_edits_reactions, PreferenceHeading::reading,
     "Replies, edits and reactions shown with the messages they concern.",
     "Messages that reply to, edit or react to another are shown with it.\n"
     "Plain behaviour: each text message is its own line, as it arrived.",
     true},
    {"draft_per_room", "Keep a draft per room", &Preferences::draft_per_room,
     PreferenceHeading::writing, "Each room keeps its own unsent text while Vesper runs.",
     "Switching rooms puts away what you were writing and brings back the room's own draft.\n"
     "Plain behaviour: one composer text for every room."},
    {"keyboard_in_windows", "Keyboard in windows", &Preferences::keyboard_in_windows,
     PreferenceHeading::writing,
     "Escape closes a window; Enter in a window's last field confirms it.",
     "Plain behaviour: a window closes only by its close button, and Enter in a field does "
     "nothing.\nAlways: Tab and Shift+Tab move between fields, Ctrl+K finds a room, Alt+Up and "
     "Alt+Down go to the room above or below."},
    {"desktop_notifications", "Desktop notifications", &Preferences::desktop_notifications,
     PreferenceHeading::notifications,
     "Others' messages show on the desktop while Vesper is in the background.",
     "Each names the room, its server and the author, with the start of the text.\n"
     "Clicking the notification opens its room, where the desktop offers that.\n"
     "Off: nothing is told to the desktop."},
    {"show_what_is_happening", "Show what is happening", &Preferences::show_what_is_happening,
     PreferenceHeading::notifications,
     "Failures in plain words, each server's state, and the Activity window.",
     "A notice says what failed and what you can do; the Activity window keeps the log's lines.\n"
     "Plain behaviour: failures go only to the log, and the window shows nothing of them.",
     true},
    {"keep_room_list_up_to_date", "Keep the room list up to date",
     &Preferences::keep_room_list_up_to_date, PreferenceHeading::connections,
     "Rooms that others create or delete appear and go while you watch.",
     "Asks each server for its events once a second.\n"
     "Plain behaviour: the room list is fetched with its server and after your own changes."},
    {"people_and_moderation", "People and moderation", &Preferences::people_and_moderation,
     PreferenceHeading::connections,
     "A Members window for each server, and moderation for its admins.",
     "Asks the servers for their members and your rights, and sends the moderation you choose.\n"
     "Plain behaviour: Vesper never asks who the members are and offers no moderation."},
    {"ask_before_irreversible_actions", "Ask before irreversible actions",
     &Preferences::ask_before_irreversible_actions, PreferenceHeading::safety,
     "A question before deleting the account or a room, or leaving a server.",
     "Plain behaviour: each of these happens at the click, with no question.", true},
    {"fast_history", "Fast history", &Preferences::fast_history, PreferenceHeading::speed,
     "History comes fast and is kept, shown at once at the next sign-in.",
     "Fetches a history as fast as the server answers, and keeps the messages on this computer\n"
     "(deleted with Logout, Delete Account or leaving the server).\n"
     "Plain behaviour: one answer a second, and nothing kept.",
     true},
}};

// The three ways to send, under Writing before its other preferences.
inline constexpr std::string_view send_key_label = "How to send";
struct SendKeyChoice {
  SendKey key;
  std::string_view label;
  std::string_view hover;
};
inline constexpr std::array<SendKeyChoice, 3> send_key_choices = {{
    {SendKey::button_only, "Enter inserts a line break; ✉ sends",
     "The program's plain behaviour: only the ✉ button sends."},
    {SendKey::enter, "Enter sends, Shift+Enter breaks the line",
     "As most chat programs do. The ✉ button sends too."},
    {SendKey::ctrl_enter, "Ctrl+Enter sends",
     "Enter breaks the line; Ctrl+Enter sends. The ✉ button sends too."},
}};
// The recommended set sends with Enter.
inline constexpr SendKey recommended_send_key = SendKey::enter;

// Turns on the recommended set: what most users of desktop chat programs expect. Returns the
// labels of what it changed, in the window's order (empty: all of it was on already).
std::vector<std::string_view> use_recommended_set(Preferences& preferences);

struct PreferencesError {
  enum class Kind {
    no_version,       // the first line is not "version=" and a number
    unknown_version,  // written by a version whose form this one does not read
    not_a_setting,    // a line without "=" or without a name
    not_a_choice,     // a known preference whose value is neither true nor false
    repeated,         // a name given twice
    unwritable_kept,  // a kept setting that would not read back as itself
  };
  Kind kind;
  std::size_t line = 0;  // 1-based line of the stored text; 0 when writing
  std::string name;      // the name concerned, when there is one
  std::string describe() const;
  bool operator==(const PreferencesError&) const = default;
};

tl::expected<Preferences, PreferencesError> read_preferences(std::string_view text);
tl::expected<std::string, PreferencesError> write_preferences(const Preferences& preferences);

// What the store holds under "preferences". No entry gives the defaults and no error; an
// unreadable entry gives the defaults and the error, for the caller to log once. After an error
// the caller should leave the entry alone until the user changes a preference, so that a newer
// version's entry is not overwritten by a run that cannot read it.
struct LoadedPreferences {
  Preferences preferences;
  std::optional<PreferencesError> error;
};
LoadedPreferences load_preferences(const KeyValueStore& store);
tl::expected<void, PreferencesError> save_preferences(KeyValueStore& store,
                                                      const Preferences& preferences);

}  // namespace vesper::app
