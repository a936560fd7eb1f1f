#pragma once
// Right-to-left text for display, with GNU FriBidi. Texts are kept, sent and copied in logical
// order; only what is drawn is reordered, one wrapped line at a time, and Arabic letters are
// joined through their presentation forms (DejaVu Sans draws those).
//
// A line is a fixed left-to-right part (a message's "time - author: ", or nothing) followed by a
// run isolated from it, whose direction is the text's own: that of its first strong character.

#include <string>
#include <string_view>

namespace vesper::ui {

enum class Direction { left_to_right, right_to_left };

// The direction of the first character with a strong direction (skipping isolated runs inside);
// left to right when there is none.
Direction first_strong_direction(std::string_view utf8);

// Whether drawing `utf8` needs the bidirectional algorithm: it holds a right-to-left character or
// an explicit direction control. False for Latin, Greek, Cyrillic, CJK and emoji, so that ordinary
// text is drawn as it is without a copy. A cheap scan of the bytes above 0x7F.
bool needs_reordering(std::string_view utf8);

// The visual form of one line: `fixed` left to right, then `run` as an isolated run of
// `direction`, reordered and shaped, without the direction controls (which have no glyph).
// Invalid UTF-8 shows as U+FFFD.
std::string visual_line(std::string_view fixed, std::string_view run, Direction direction);

}  // namespace vesper::ui
