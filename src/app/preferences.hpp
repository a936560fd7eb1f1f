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
// choices), and gives a missing preference its default. Only a change in what an existing name
// means raises the version; a reader refuses a version it does not know.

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

// What departs from the program's documented behaviour is off until the user turns it on; what
// the program adds on top of it is on.
struct Preferences {
  bool follow_new_messages = false;
  bool desktop_notifications = true;
  bool send_with_enter = false;
  bool send_with_ctrl_enter = false;
  bool show_what_is_happening = false;
  bool local_time = false;
  bool replies_edits_reactions = false;
  bool ask_before_deleting_account = false;
  bool fast_history = false;
  bool people_and_moderation = false;      // the Members window: asks for the member list
  bool keep_room_list_up_to_date = false;  // follows the server's event stream
  std::vector<KeptSetting> kept;           // in the order read
  bool operator==(const Preferences&) const = default;
};

// One preference: its name in the stored form, its label in the Preferences window (in the
// window's order) and its member.
struct PreferenceField {
  std::string_view name;
  std::string_view label;
  bool Preferences::*member;
};

inline constexpr std::array<PreferenceField, 11> preference_fields = {{
    {"follow_new_messages", "Follow new messages", &Preferences::follow_new_messages},
    {"desktop_notifications", "Desktop notifications", &Preferences::desktop_notifications},
    {"send_with_enter", "Send with Enter", &Preferences::send_with_enter},
    {"send_with_ctrl_enter", "Send with Ctrl+Enter", &Preferences::send_with_ctrl_enter},
    {"show_what_is_happening", "Show what is happening", &Preferences::show_what_is_happening},
    {"local_time", "Local time", &Preferences::local_time},
    {"replies_edits_reactions", "Replies, edits and reactions",
     &Preferences::replies_edits_reactions},
    {"ask_before_deleting_account", "Ask before deleting the account",
     &Preferences::ask_before_deleting_account},
    {"fast_history", "Fast history", &Preferences::fast_history},
    {"people_and_moderation", "People and moderation", &Preferences::people_and_moderation},
    {"keep_room_list_up_to_date", "Keep the room list up to date",
     &Preferences::keep_room_list_up_to_date},
}};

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
