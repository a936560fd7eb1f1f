/*
 * Works out what is drawn around a message besides its own text: the quote above a reply and the
 * footer with the edited mark and reactions. listing_of chooses the source, and the MessageListing
 * it returns steers the other functions: a null relations pointer makes them give the stored text
 * and no extra lines. The line count and the lines themselves are worked out separately and must
 * agree.
 */
#include "src/ui/gui/related_lines.hpp"

#include <fmt/format.h>

#include <iterator>
#include <variant>

#include "src/types/author_name.hpp"
#include "src/ui/layout.hpp"

namespace vesper::ui::gui {
namespace {

using QuoteKind = types::MessageRelations::QuoteKind;

// A quote or an emoji is cut to one line well before it is measured, so that a long text costs no
// more than a short one.
constexpr std::size_t quoted_bytes = 256;
constexpr std::size_t emoji_bytes = 32;

// The text's first line, at most `bytes` long (cut between characters); true when cut.
bool first_line(std::string_view text, std::size_t bytes, std::string_view& line) {
  line = text.substr(0, text.find('\n'));
  // Text after a line break counts as cut too, even when the first line is short.
  bool cut = line.size() < text.size();
  if (line.size() > bytes) {
    std::size_t end = bytes;
    // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut moves back to where that
    // character starts. If a three-byte character fills bytes 254 to 256 and the limit is 256, end
    // goes from 256 to 254. line[end] is in range because the line is longer than the limit.
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80)
      --end;
    line = line.substr(0, end);
    cut = true;
  }
  return cut;
}

}  // namespace

MessageListing listing_of(const types::CServer& server, std::string_view roomid,
                          bool with_relations) {
  if (!with_relations) {
    const auto* room = server.text_index.room(roomid);
    // The listing points into the server and holds only while the server stays unchanged. A room
    // not found gives null positions in both branches.
    return {room ? &room->positions : nullptr, nullptr, nullptr};
  }
  const auto* room = server.relations.room(roomid);
  return {room ? &room->positions : nullptr, &server.relations, room};
}

std::string_view shown_text(const MessageListing& listing, const types::HeldMessages& messages,
                            std::uint32_t position, std::string_view stored) {
  if (!listing.relations) return stored;
  return listing.relations->shown_text(messages, position);
}

RelatedLines related_lines(const MessageListing& listing, const types::HeldMessages& messages,
                           std::uint32_t position) {
  RelatedLines lines;
  const auto* relations = listing.relations;
  if (!relations) return lines;
  if (std::holds_alternative<types::content::Reply>(messages[position].data)) {
    const auto quote = relations->quote(position);
    switch (quote.kind) {
      case QuoteKind::held: {
        std::string_view quoted;
        const bool cut =
            first_line(relations->shown_text(messages, quote.position), quoted_bytes, quoted);
        // The quote uses the text as the relations show it, so it matches what the quoted message
        // itself displays.
        lines.quote =
            fmt::format("↳ {}: {}{}", types::author_name(messages[quote.position].user.userid),
                        quoted, cut ? "…" : "");
        break;
      }
      // Said rather than left out, so that an answer never reads as if it stood alone.
      case QuoteKind::not_held:
        lines.quote = "↳ (message not loaded)";
        break;
      case QuoteKind::withdrawn:
        lines.quote = "↳ (message withdrawn)";
        break;
    }
  }
  if (relations->edited(position)) lines.footer = "(edited)";
  // tally.first is the position of a message that must hold a Reaction, or std::get throws. An
  // edited message with two kinds of reaction gives "(edited)  👍 3  🎉 1", all on one line.
  for (const auto& tally : relations->reactions(position)) {
    std::string_view emoji;
    const bool cut = first_line(
        std::get<types::content::Reaction>(messages[tally.first].data).emoji, emoji_bytes, emoji);
    if (!lines.footer.empty()) lines.footer += "  ";
    fmt::format_to(std::back_inserter(lines.footer), "{}{} {}", emoji, cut ? "…" : "", tally.count);
  }
  return lines;
}

int related_line_count(const MessageListing& listing, const types::HeldMessages& messages,
                       std::uint32_t position) {
  const auto* relations = listing.relations;
  if (!relations) return 0;
  // Keep in step with related_lines, without building its strings: each kind of quote there sets a
  // line, so a reply counts one, and the footer counts one however many reactions it holds.
  const bool quoted = std::holds_alternative<types::content::Reply>(messages[position].data);
  const bool footed = relations->edited(position) || !relations->reactions(position).empty();
  return (quoted ? 1 : 0) + (footed ? 1 : 0);
}

void related_label(Context& ctx, std::string_view text, float width) {
  // Cut to the width rather than wrapped, so that each text takes the single line counted for it.
  label(ctx, cut_to_width(text, width));
}

}  // namespace vesper::ui::gui
