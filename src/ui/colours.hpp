#pragma once
// The colours of the message view's parts, for the light and the dark theme: the quieter time of a
// line, its author's own colour, the accent of the user's own name, and the bands behind the
// user's own lines and the lines that name them. Every colour text is drawn in has a contrast of
// at least 4.5:1 with the background of either theme and with those bands over it.

#include <cstdint>
#include <span>
#include <string_view>

namespace vesper::ui {

struct Colour {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Colour&) const = default;
};

// `top` drawn over the opaque `below`.
Colour over(Colour top, Colour below);
// WCAG 2's contrast ratio of two opaque colours, from 1 to 21.
double contrast_ratio(Colour a, Colour b);

// The palette authors are coloured from, one entry per hue, the same hue on either theme. The
// accent's blue is left out, so that only the user's own name takes it.
std::span<const Colour> author_palette(bool dark);
// An author's colour: their user id's hash picks it from the palette, the same in every run.
Colour author_colour(std::string_view userid, bool dark);
std::size_t author_colour_index(std::string_view userid);

// The time and the signs between the parts of a head.
Colour quiet_text(bool dark);
// The user's own name.
Colour accent_text(bool dark);
// Behind the user's own lines, and behind a line that names them (with the bar at its left edge).
Colour own_band(bool dark);
Colour mention_band(bool dark);
Colour mention_bar(bool dark);
// Behind a line the view was asked to show, at the start of its moment.
Colour marked_band(bool dark);
// A sign that a line holds something the reader should know of (an override).
Colour warning_sign(bool dark);

}  // namespace vesper::ui
