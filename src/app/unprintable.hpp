#pragma once
// Which characters the quoted texts of the debug and stored forms write as escapes.

namespace vesper::app {

// The characters a quoted text writes as \u{...}: those that do not print (controls, format
// characters, line and paragraph separators, private-use, unassigned and surrogate code points),
// and, with `marks` set, combining marks, which would otherwise join the character before them.
bool is_unprintable(char32_t code_point, bool marks);

}  // namespace vesper::app
