#pragma once
// Right-to-left text for display, with GNU FriBidi. Texts are kept, sent and copied in logical
// order; only what is drawn is reordered, one line at a time.
//
// A line is made of parts, each of which may be isolated from the rest (UAX #9's isolates), so that
// it reads in its own direction and moves nothing around it: a message's line is its time and
// author, read left to right, then its text in the text's own direction.
//
// Shaped text (text_lines.hpp) takes the embedding levels of a line's characters from here and
// reorders its runs itself. Without a shaping engine (Dear ImGui's built-in font), visual_line
// gives the whole line reordered, with Arabic letters joined through their presentation forms.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesper::ui {

enum class Direction { left_to_right, right_to_left };

// The direction of the first character with a strong direction (skipping isolated runs inside);
// left to right when there is none.
Direction first_strong_direction(std::string_view utf8);
// The same, absent when the text has no character of a strong direction.
std::optional<Direction> strong_direction(std::string_view utf8);

// Whether drawing `utf8` needs the bidirectional algorithm: it holds a right-to-left character or
// an explicit direction control. False for Latin, Greek, Cyrillic, CJK and emoji, so that ordinary
// text is drawn as it is without a copy. A cheap scan of the bytes above 0x7F.
bool needs_reordering(std::string_view utf8);

// How a part of a line is set apart from the rest: not at all (it reads in the line's direction),
// or as an isolate of its first strong character's direction, or of a given one.
enum class Isolation : std::uint8_t { none, first_strong, left_to_right, right_to_left };

// Characters `begin` to `end` of a line, and how they are isolated.
struct IsolatedSpan {
  std::size_t begin = 0, end = 0;
  Isolation isolation = Isolation::none;
};

struct LineLevels {
  std::vector<std::uint8_t> levels;  // one per character: odd levels read right to left
  Direction direction = Direction::left_to_right;  // of the line itself
};

// The embedding levels of the characters of one line, which reads in `direction` (absent: that of
// its first strong character) and whose spans (in order, not overlapping) are isolated as given.
// Within each span the text's own direction controls are balanced first: an isolate or embedding
// it opens ends with the span, and a closing control with nothing of the span's to close is
// ignored, so that nothing in one part reaches into another. Whitespace at the line's end takes
// the line's own level (rule L1).
LineLevels line_levels(std::span<const char32_t> characters, std::span<const IsolatedSpan> spans,
                       std::optional<Direction> direction);

// The character's mirror image, which it is drawn as in right-to-left text ("(" for ")"), or
// itself.
char32_t mirrored(char32_t c);

// The visual form of one line: `fixed` left to right, then `run` as an isolated run of
// `direction`, reordered and shaped, without the direction controls (which have no glyph).
// Invalid UTF-8 shows as U+FFFD.
std::string visual_line(std::string_view fixed, std::string_view run, Direction direction);

}  // namespace vesper::ui
