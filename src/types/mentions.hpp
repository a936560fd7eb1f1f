#pragma once
// Whether a message names the signed-in user, for the marks of the message view and the room list
// and for telling the desktop.

#include <string_view>

namespace vesper::types {

// True when `text` names the user `userid` ("@alice:localhost"): its whole user id, or its name as
// the view shows authors ("@alice", the user id up to its first ":") standing as a word of its own,
// or the name without its "@" followed by ":" or "," at the start of a line, as one addresses
// someone ("alice: are you there?"). Names compare without regard to ASCII case; an "@alice:" that
// goes on into another host names someone else.
bool names_user(std::string_view text, std::string_view userid);

}  // namespace vesper::types
