#pragma once
// The characters that change how a text reads without showing themselves: the direction controls
// (U+200E, U+200F, U+061C, U+202A to U+202E, U+2066 to U+2069), the other invisible format
// characters (zero-width spaces, joiners where they join nothing, the soft hyphen, tags outside a
// flag), fillers that draw nothing, and control characters. A name (a user, room or server id)
// shows each of them as a small mark and obeys none, so that no name can move the text around it
// or pass for another; a desktop notice leaves them out. A message's text keeps them: they act
// only inside its own lines (bidi.hpp), and an override is pointed out beside the line.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesper::ui {

// The short name a mark shows for `c` ("RLO"), or none for a character that shows itself.
// `before` and `after` are its neighbours (0 at an end): a joiner inside an emoji sequence or
// between letters of a joining script, or a tag inside a flag's sequence, is part of the text.
std::optional<std::string> format_mark(char32_t c, char32_t before, char32_t after);

// The character's name for a hover text ("U+202E RIGHT-TO-LEFT OVERRIDE"), for those format_mark
// marks; its code point alone for others.
std::string format_character_name(char32_t c);

// A name cut into runs of what shows itself and the characters shown as marks, in its logical
// order, each run a byte range of the name.
struct NamePiece {
  std::uint32_t begin = 0, end = 0;
  std::string mark;  // empty: text, drawn as it is; else the mark drawn for the one character
};
std::vector<NamePiece> name_pieces(std::string_view name);

// Whether the name holds anything that name_pieces marks; a byte scan for the common case.
bool has_format_marks(std::string_view name);

// The text without the characters that would be marked, for a desktop notice. Line breaks and
// tabs stay (the notifier decides what to make of control characters).
std::string without_format_characters(std::string_view text);

// The overrides in a text (U+202D, U+202E), which draw the characters after them in reverse, by
// character position: what a line points out, with its hover text naming each.
bool has_override(std::string_view text);
struct OverrideAt {
  std::size_t character = 0;  // 1 for the first character of the text
  char32_t control = 0;
};
std::vector<OverrideAt> overrides_in(std::string_view text, std::size_t most = 8);

// The hover text for those: "U+202E RIGHT-TO-LEFT OVERRIDE at character 10 (what follows it on
// its line reads reversed)", one line each.
std::string describe_overrides(const std::vector<OverrideAt>& found);

}  // namespace vesper::ui
