#pragma once
// How the message view shows replies, edits and reactions when the user prefers it: a reply with
// a one-line quote of what it answers above its line, a message as its author last edited it, and
// a line below it marking the edit and counting the reactions. Each of those extra lines is one
// line high whatever it holds, so that what arrives later changes a message's height only when it
// gains or loses one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "src/types/c_server.hpp"
#include "src/ui/context.hpp"

namespace vesper::ui::gui {

// What one server lists of a room: its text messages alone, or with `relations` its texts and
// replies as they now read.
struct MessageListing {
  const std::vector<std::uint32_t>* positions = nullptr;  // into the server's messages
  const types::MessageRelations* relations = nullptr;     // null: texts only, as stored
  const types::MessageRelations::Room* room = nullptr;    // with relations: the changes
  std::uint64_t revision() const { return room ? room->revision : 0; }
};

// The room's listing on the server; no positions when it lists nothing.
MessageListing listing_of(const types::CServer& server, std::string_view roomid,
                          bool with_relations);

// The text a listed message shows: `stored` (its own) unless edited.
std::string_view shown_text(const MessageListing& listing, const types::HeldMessages& messages,
                            std::uint32_t position, std::string_view stored);

// The lines above and below a listed message's own.
struct RelatedLines {
  std::string quote;   // empty: none
  std::string footer;  // empty: none
  int count() const { return (quote.empty() ? 0 : 1) + (footer.empty() ? 0 : 1); }
};
RelatedLines related_lines(const MessageListing& listing, const types::HeldMessages& messages,
                           std::uint32_t position);

// How many of those a listed message has, without writing them.
int related_line_count(const MessageListing& listing, const types::HeldMessages& messages,
                       std::uint32_t position);

// Draws one of them at the cursor, cut to `width` with "…" so that it keeps to one line.
void related_label(Context& ctx, std::string_view text, float width);

}  // namespace vesper::ui::gui
