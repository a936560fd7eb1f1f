#pragma once
// What a server's messages say about one another: replies, edits, reactions and redactions, kept
// by the position of the message they refer to as messages arrive, so that the message view can
// show each listed message as its author last left it without searching or copying texts.
//
// Only what a message's own author does rewrites or withdraws it: an edit or redaction by anyone
// else is held but changes nothing. Every reference stays within its room.

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/types/held_messages.hpp"

namespace vesper::types {

class MessageRelations {
 public:
  // A change to what a listed message shows, for a view that laid the list out before it.
  struct Change {
    enum class Kind : std::uint8_t {
      reshown,  // its text or the line below it changed
      removed,  // withdrawn: it left the list
    };
    Kind kind;
    std::uint32_t index;     // in the room's list as it was just before the change
    std::uint32_t position;  // in the server's messages
  };

  struct Room {
    std::vector<std::uint32_t> positions;  // texts and replies not withdrawn, in stored order
    std::uint64_t revision = 0;            // one more with each change
    std::deque<Change> changes;            // the last few; the newest, last, made `revision`

    // The revision before the oldest change still held: a view laid out at an older one must lay
    // the room out afresh.
    std::uint64_t oldest_patchable() const { return revision - changes.size(); }
  };

  // One emoji's reactions to a message, each user counted once.
  struct Tally {
    std::uint32_t first;  // position of the first reaction with this emoji, which names it
    std::uint32_t count;
    bool operator==(const Tally&) const = default;
  };

  enum class QuoteKind {
    held,       // the answered message is held and listed
    not_held,   // not (yet) among the messages held, or not a message of this room that is listed
    withdrawn,  // withdrawn by its author
  };
  struct Quote {
    QuoteKind kind = QuoteKind::not_held;
    std::uint32_t position = 0;  // of the answered message, when held
  };

  // Takes note of messages[position], just appended.
  void add(const HeldMessages& messages, std::uint32_t position);

  // The room's listed messages; null when it has none.
  const Room* room(std::string_view roomid) const;

  // The text the message at `position` shows: its author's latest edit, else its own (a text's or
  // a reply's).
  std::string_view shown_text(const HeldMessages& messages, std::uint32_t position) const;
  bool edited(std::uint32_t position) const;
  // Its reactions, by emoji in the order each first arrived.
  std::span<const Tally> reactions(std::uint32_t position) const;
  // What the reply at `position` answers.
  Quote quote(std::uint32_t position) const;

 private:
  static constexpr std::uint32_t none = UINT32_MAX;
  static constexpr std::size_t changes_kept = 64;

  // What refers to one held message.
  struct Referred {
    std::vector<std::uint32_t> edits;      // by its author, in arrival order
    std::vector<std::uint32_t> reactions;  // in arrival order
    std::vector<Tally> tallies;
    std::uint32_t shown_edit = none;
  };

  struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };

  std::optional<std::uint32_t> find(std::int64_t id) const;
  void index_by_id(std::int64_t id, std::uint32_t position);
  void apply(const HeldMessages& messages, std::uint32_t referrer, std::uint32_t target);
  void withdraw(const HeldMessages& messages, std::uint32_t target);
  bool show_latest_edit(const HeldMessages& messages, Referred& referred);
  bool count_reaction(const HeldMessages& messages, Referred& referred, std::uint32_t reaction);
  void count_reactions_again(const HeldMessages& messages, Referred& referred);
  void changed(const HeldMessages& messages, std::uint32_t position, Change::Kind kind);
  static void note(Room& room, Change change);

  std::vector<std::int64_t> ids_;               // of every message held, in increasing order
  std::vector<std::uint32_t> positions_by_id_;  // the position of each
  std::vector<bool> withdrawn_;                 // by position
  std::unordered_map<std::uint32_t, Referred> referred_;      // by the target's position
  std::unordered_map<std::uint32_t, std::uint32_t> answers_;  // reply position: its target
  std::unordered_map<std::int64_t, std::vector<std::uint32_t>> waiting_;  // by the id not held
  std::unordered_map<std::string, Room, TransparentHash, std::equal_to<>> rooms_;
};

}  // namespace vesper::types
