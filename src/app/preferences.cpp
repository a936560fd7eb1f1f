/*
 * Turns a user's preferences into lines of name=value text and back, and keeps that text under a
 * single key of a key-value store. Loading fetches the text and parses it; saving writes the text
 * first and stores it only if that succeeds. Both directions share the same trimming, the same
 * table of fields and the same older names, so what is written reads back. Settings with unknown
 * names are carried along in `kept` and written out again, not dropped. A separate step switches
 * on the recommended choices in a Preferences value and does not store it.
 */
#include "src/app/preferences.hpp"

#include <algorithm>
#include <set>

namespace vesper::app {
namespace {

constexpr std::string_view version_name = "version";
constexpr std::string_view current_version = "1";

// A newline is not among the blanks: the reader has already split on it, and writes_back_as_itself
// looks for it separately.
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

// Blanks around names and values are dropped, so a hand-edited entry (or one whose lines end in
// "\r\n") still reads.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back()))
    text.remove_suffix(1);
  return text;
}

// Empty text is not a number, so "version=" counts as naming no version.
bool is_decimal(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The names of older versions, read and written beside the table's.
constexpr std::string_view send_with_enter_name = "send_with_enter";
constexpr std::string_view send_with_ctrl_enter_name = "send_with_ctrl_enter";
constexpr std::string_view ask_before_deleting_account_name = "ask_before_deleting_account";

// Points into the table itself, or is null when no field has that name.
const PreferenceField* known_field(std::string_view name) {
  for (const auto& field : preference_fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

bool is_older_name(std::string_view name) {
  return name == send_with_enter_name || name == send_with_ctrl_enter_name ||
         name == ask_before_deleting_account_name;
}

bool is_known(std::string_view name) {
  return known_field(name) != nullptr || is_older_name(name);
}

// The older versions' choices, as read; each is absent while its line was not.
struct OlderNames {
  std::optional<bool> send_with_enter;
  std::optional<bool> send_with_ctrl_enter;
  std::optional<bool> ask_before_deleting_account;

  // Where the choice for an older name is kept, or null for another name. The pointer is into this
  // object, so it holds only as long as the object does.
  std::optional<bool>* slot(std::string_view name) {
    if (name == send_with_enter_name) return &send_with_enter;
    if (name == send_with_ctrl_enter_name) return &send_with_ctrl_enter;
    if (name == ask_before_deleting_account_name) return &ask_before_deleting_account;
    return nullptr;
  }

  void apply_to(Preferences& preferences) const {
    // If both lines say true, enter wins; if neither does, the send key stays as it was.
    if (send_with_enter.value_or(false)) {
      preferences.send_key = SendKey::enter;
    } else if (send_with_ctrl_enter.value_or(false)) {
      preferences.send_key = SendKey::ctrl_enter;
    }
    // Tested for presence, not for truth: a line saying false must turn the asking off, while an
    // absent line changes nothing.
    if (ask_before_deleting_account) {
      preferences.ask_before_irreversible_actions = *ask_before_deleting_account;
    }
  }
};

// Only the exact lower-case words count; "True" or "1" gives nullopt, which the reader reports as
// an error.
std::optional<bool> read_choice(std::string_view value) {
  if (value == "true") return true;
  if (value == "false") return false;
  return std::nullopt;
}

// A kept setting goes out as it came in: reading it back must give the same name and value.
bool writes_back_as_itself(const KeptSetting& kept) {
  const auto fits = [](std::string_view text) {
    return text == trimmed(text) && text.find('\n') == std::string_view::npos;
  };
  // An "=" is refused in the name only, since the reader splits at the first one: "a=b=c" reads as
  // name "a" and value "b=c". A known name is refused because the reader would take it as a choice
  // and not keep it.
  return !kept.name.empty() && fits(kept.name) && fits(kept.value) &&
         kept.name.find('=') == std::string::npos && kept.name != version_name &&
         !is_known(kept.name);
}

}  // namespace

std::string PreferencesError::describe() const {
  const std::string where = line > 0 ? "line " + std::to_string(line) + ": " : std::string();
  switch (kind) {
    case Kind::no_version:
      return where + "the first line does not name the form's version";
    case Kind::unknown_version:
      return where + "version " + name + " is newer than this program reads";
    case Kind::not_a_setting:
      return where + "not a name, \"=\" and a value";
    case Kind::not_a_choice:
      return where + "\"" + name + "\" is neither true nor false";
    case Kind::repeated:
      return where + "\"" + name + "\" is given twice";
    case Kind::unwritable_kept:
      return "the kept setting \"" + name + "\" cannot be written as it is";
  }
  return where + "unreadable";
}

// Stops at the first bad line and returns its error, so no partly read preferences come out.
tl::expected<Preferences, PreferencesError> read_preferences(std::string_view text) {
  using Kind = PreferencesError::Kind;
  Preferences preferences;
  OlderNames older_names;
  std::set<std::string, std::less<>> seen;
  bool versioned = false;
  std::size_t line_number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = trimmed(text.substr(0, end));
    // The last line may lack its newline. That case needs its own branch: npos + 1 wraps to 0,
    // nothing would be removed and the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // Counted before blank lines are skipped, so error messages give the line's place in the whole
    // text.
    ++line_number;
    if (line.empty()) continue;

    const auto equals = line.find('=');
    const auto name = trimmed(line.substr(0, equals));
    const auto value =
        equals == std::string_view::npos ? std::string_view() : trimmed(line.substr(equals + 1));
    const auto fail = [&](Kind kind) {
      return tl::make_unexpected(PreferencesError{kind, line_number, std::string(name)});
    };
    if (!versioned) {
      // The first line that is not blank must be the version. "version=2" passes here and is
      // refused below as an unknown version, while "version=x" is refused here as none.
      if (equals == std::string_view::npos || name != version_name || !is_decimal(value)) {
        return tl::make_unexpected(PreferencesError{Kind::no_version, line_number, {}});
      }
      if (value != current_version) {
        return tl::make_unexpected(
            PreferencesError{Kind::unknown_version, line_number, std::string(value)});
      }
      versioned = true;
      continue;
    }
    if (equals == std::string_view::npos || name.empty()) return fail(Kind::not_a_setting);
    // `seen` covers table names, older names and kept ones alike. The version is not put in it, so
    // a second version line is caught by name.
    if (name == version_name || !seen.emplace(name).second) return fail(Kind::repeated);
    const auto* field = known_field(name);
    auto* older = older_names.slot(name);
    if (field || older) {
      const auto choice = read_choice(value);
      if (!choice) return fail(Kind::not_a_choice);
      if (field) {
        // The table holds a pointer to the member of Preferences, so a new table entry is read
        // without a change here.
        preferences.*(field->member) = *choice;
      } else {
        *older = *choice;
      }
    } else {
      preferences.kept.push_back({std::string(name), std::string(value)});
    }
  }
  if (!versioned) return tl::make_unexpected(PreferencesError{Kind::no_version, 0, {}});
  // Applied after the whole text is read, so the result does not depend on where the older lines
  // stand among the others.
  older_names.apply_to(preferences);
  return preferences;
}

// Fails only over a kept setting; the error then carries that setting's name, and the text built
// so far is dropped.
tl::expected<std::string, PreferencesError> write_preferences(const Preferences& preferences) {
  std::string text = std::string(version_name) + "=" + std::string(current_version) + "\n";
  const auto write = [&](std::string_view name, bool on) {
    text += name;
    text += on ? "=true\n" : "=false\n";
  };
  for (const auto& field : preference_fields)
    write(field.name, preferences.*(field.member));
  // At most one of these two lines says true, which apply_to turns back into the same send key.
  write(send_with_enter_name, preferences.send_key == SendKey::enter);
  write(send_with_ctrl_enter_name, preferences.send_key == SendKey::ctrl_enter);
  write(ask_before_deleting_account_name, preferences.ask_before_irreversible_actions);
  std::set<std::string_view> kept_names;
  for (const auto& kept : preferences.kept) {
    // A name kept twice is refused as well, because the reader would reject the second line as
    // repeated and with it the whole text.
    if (!writes_back_as_itself(kept) || !kept_names.insert(kept.name).second) {
      return tl::make_unexpected(
          PreferencesError{PreferencesError::Kind::unwritable_kept, 0, kept.name});
    }
    text += kept.name + "=" + kept.value + "\n";
  }
  return text;
}

// Only switches choices on: one that is on but not recommended stays on. Returns the labels of
// what changed, in the table's order, and nothing when all was already as recommended.
std::vector<std::string_view> use_recommended_set(Preferences& preferences) {
  std::vector<std::string_view> changed;
  for (const auto& field : preference_fields) {
    // The way to send comes first under its heading.
    if (field.heading == PreferenceHeading::writing &&
        preferences.send_key != recommended_send_key) {
      // Once set, the condition above is false for later fields of this heading, so the label is
      // added once.
      preferences.send_key = recommended_send_key;
      for (const auto& choice : send_key_choices) {
        if (choice.key == recommended_send_key) changed.push_back(choice.label);
      }
    }
    if (!field.recommended || preferences.*(field.member)) continue;
    preferences.*(field.member) = true;
    changed.push_back(field.label);
  }
  return changed;
}

// Nothing stored gives the defaults without an error; text that does not read gives the defaults
// with the error, so a caller can tell the two apart.
LoadedPreferences load_preferences(const KeyValueStore& store) {
  const auto stored = store.get(std::string(preferences_key));
  if (!stored) return {};
  auto read = read_preferences(*stored);
  if (!read) return {Preferences{}, std::move(read.error())};
  return {std::move(*read), std::nullopt};
}

tl::expected<void, PreferencesError> save_preferences(KeyValueStore& store,
                                                      const Preferences& preferences) {
  auto text = write_preferences(preferences);
  // Returns before the store is touched, so a failed save leaves the earlier entry in place.
  if (!text) return tl::make_unexpected(std::move(text.error()));
  store.set(std::string(preferences_key), std::move(*text));
  return {};
}

}  // namespace vesper::app
