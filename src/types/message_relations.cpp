/*
 * Each new message is indexed by id, listed in its room when it is a text or reply, and matched to
 * the message it refers to; a reference to an id not yet held waits until that id arrives. Once
 * both ends are known, apply records the effect on the target, and the readers answer from those
 * records. Changes to a listed message are logged in its room with a revision number. Messages
 * must be added once each in increasing position, because the room lists are searched as sorted
 * arrays, and every call must be given the same growing list of messages.
 */
#include "src/types/message_relations.hpp"

#include <algorithm>
#include <tuple>
#include <variant>

namespace vesper::types {
namespace {

// Judges the kind of content only, so a withdrawn text still passes.
bool listable(const MessageView& message) {
  return std::holds_alternative<content::Text>(message.data) ||
         std::holds_alternative<content::Reply>(message.data);
}

// Throws std::bad_variant_access unless the message is a reaction. The view points into the text
// the list holds, so it outlives a temporary MessageView.
std::string_view emoji_of(const MessageView& message) {
  return std::get<content::Reaction>(message.data).emoji;
}

}  // namespace

void MessageRelations::add(const HeldMessages& messages, std::uint32_t position) {
  const MessageView message = messages[position];
  // Indexed before anything is looked up, so that find already knows this message.
  index_by_id(message.id, position);
  // New places start as false, and apply below may read or set the flag of this very position.
  withdrawn_.resize(messages.size());
  if (listable(message)) {
    // The transparent hash lets the lookup use a view; a string is made only for a room not met
    // before.
    auto found = rooms_.find(std::string_view(message.room.roomid));
    if (found == rooms_.end()) found = rooms_.emplace(message.room.roomid, Room{}).first;
    found->second.positions.push_back(position);
  }
  if (const auto id = referenced_id(message.data)) {
    if (const auto target = find(*id)) {
      apply(messages, position, *target);
    } else {
      waiting_[*id].push_back(position);
    }
  }
  // What arrived before it, in the order it arrived.
  if (waiting_.empty()) return;
  if (auto waited = waiting_.find(message.id); waited != waiting_.end()) {
    // Moved out first, since erasing the entry destroys its vector.
    const std::vector<std::uint32_t> referrers = std::move(waited->second);
    waiting_.erase(waited);
    for (const auto referrer : referrers)
      apply(messages, referrer, position);
  }
}

// A Room is never erased once made, so the pointer stays good through later adds, though what it
// points to changes.
const MessageRelations::Room* MessageRelations::room(std::string_view roomid) const {
  const auto found = rooms_.find(roomid);
  return found == rooms_.end() ? nullptr : &found->second;
}

std::string_view MessageRelations::shown_text(const HeldMessages& messages,
                                              std::uint32_t position) const {
  if (const auto found = referred_.find(position);
      found != referred_.end() && found->second.shown_edit != none) {
    return std::get<content::Edit>(messages[found->second.shown_edit].data).text;
  }
  const auto& data = messages[position].data;
  if (const auto* text = std::get_if<content::Text>(&data)) return text->text;
  if (const auto* reply = std::get_if<content::Reply>(&data)) return reply->text;
  return {};
}

bool MessageRelations::edited(std::uint32_t position) const {
  const auto found = referred_.find(position);
  return found != referred_.end() && found->second.shown_edit != none;
}

// The span looks into the stored tallies, so the next add may invalidate it.
std::span<const MessageRelations::Tally> MessageRelations::reactions(std::uint32_t position) const {
  const auto found = referred_.find(position);
  if (found == referred_.end()) return {};
  return found->second.tallies;
}

MessageRelations::Quote MessageRelations::quote(std::uint32_t position) const {
  const auto found = answers_.find(position);
  if (found == answers_.end()) return {};
  // Withdrawal is looked up at reading time, so answers_ needs no update when the answered message
  // goes.
  if (withdrawn_[found->second]) return {QuoteKind::withdrawn, found->second};
  return {QuoteKind::held, found->second};
}

std::optional<std::uint32_t> MessageRelations::find(std::int64_t id) const {
  const auto found = std::lower_bound(ids_.begin(), ids_.end(), id);
  if (found == ids_.end() || *found != id) return std::nullopt;
  return positions_by_id_[static_cast<std::size_t>(found - ids_.begin())];
}

// Servers mostly hand out increasing ids, so a message usually goes at the end. The ids are kept
// apart from the messages so that a search reads one small array, not a message per step.
void MessageRelations::index_by_id(std::int64_t id, std::uint32_t position) {
  if (ids_.empty() || ids_.back() < id) {
    ids_.push_back(id);
    positions_by_id_.push_back(position);
    return;
  }
  const auto at = std::lower_bound(ids_.begin(), ids_.end(), id);
  // The offset is taken before ids_ grows, as that insert invalidates `at`. With ids 10, 20, 30, a
  // new 25 goes to index 2 in both arrays, which must stay parallel.
  positions_by_id_.insert(positions_by_id_.begin() + (at - ids_.begin()), position);
  ids_.insert(at, id);
}

// A member may answer or react to any message of the room, but rewrite or withdraw only their
// own: the server lets anyone send an edit or a redaction naming any id.
void MessageRelations::apply(const HeldMessages& messages, std::uint32_t referrer,
                             std::uint32_t target) {
  const MessageView by = messages[referrer];
  const MessageView of = messages[target];
  // Ids are indexed across all rooms, so a reference can find a message of another room; it is
  // dropped here for good.
  if (by.room.roomid != of.room.roomid) return;
  const bool own = by.user.userid == of.user.userid;
  if (std::holds_alternative<content::Redaction>(by.data)) {
    // Handled before the listable check, because edits and reactions can be withdrawn too.
    if (own) withdraw(messages, target);
    return;
  }
  if (!listable(of)) return;
  if (std::holds_alternative<content::Reply>(by.data)) {
    answers_[referrer] = target;
  } else if (std::holds_alternative<content::Edit>(by.data)) {
    if (!own) return;
    auto& referred = referred_[target];
    referred.edits.push_back(referrer);
    // An edit redacted while it waited for its target is already marked withdrawn, so it is
    // recorded here but not shown.
    if (show_latest_edit(messages, referred)) changed(messages, target, Change::Kind::reshown);
  } else if (std::holds_alternative<content::Reaction>(by.data)) {
    auto& referred = referred_[target];
    referred.reactions.push_back(referrer);
    if (count_reaction(messages, referred, referrer)) {
      changed(messages, target, Change::Kind::reshown);
    }
  }
}

void MessageRelations::withdraw(const HeldMessages& messages, std::uint32_t target) {
  if (withdrawn_[target]) return;
  withdrawn_[target] = true;
  const MessageView message = messages[target];
  if (listable(message)) {
    auto room = rooms_.find(std::string_view(message.room.roomid));
    if (room == rooms_.end()) return;
    auto& positions = room->second.positions;
    const auto at = std::lower_bound(positions.begin(), positions.end(), target);
    if (at == positions.end() || *at != target) return;
    // The index is taken before the erase, as Change wants it: withdrawing 7 from 4, 7, 9 notes
    // index 1.
    const auto index = static_cast<std::uint32_t>(at - positions.begin());
    positions.erase(at);
    note(room->second, {Change::Kind::removed, index, target});
    return;
  }
  // A withdrawn edit or reaction no longer counts for what it refers to.
  const auto id = referenced_id(message.data);
  if (!id) return;
  const auto of = find(*id);
  if (!of) return;
  const auto referred = referred_.find(*of);
  if (referred == referred_.end()) return;
  bool differs = false;
  if (std::holds_alternative<content::Edit>(message.data)) {
    differs = show_latest_edit(messages, referred->second);
  } else if (std::holds_alternative<content::Reaction>(message.data)) {
    // Withdrawing one of a user's repeated reactions may leave the tallies equal, and then no
    // change is noted. With repeats at 5 and 8, losing 8 keeps {5, 1}, while losing 5 gives {8,
    // 1}.
    const auto before = referred->second.tallies;
    count_reactions_again(messages, referred->second);
    differs = before != referred->second.tallies;
  }
  if (differs) changed(messages, *of, Change::Kind::reshown);
}

// The edit with the highest id wins, whatever order the edits arrived in.
bool MessageRelations::show_latest_edit(const HeldMessages& messages, Referred& referred) {
  std::uint32_t latest = none;
  for (const auto edit : referred.edits) {
    if (withdrawn_[edit]) continue;
    if (latest == none || messages[edit].id > messages[latest].id) latest = edit;
  }
  // With every edit withdrawn, latest stays none and the message's own text shows again.
  if (latest == referred.shown_edit) return false;
  referred.shown_edit = latest;
  return true;
}

// One reaction per user and emoji counts, however often it is sent.
bool MessageRelations::count_reaction(const HeldMessages& messages, Referred& referred,
                                      std::uint32_t reaction) {
  if (withdrawn_[reaction]) return false;
  const std::string_view emoji = emoji_of(messages[reaction]);
  const std::string_view user = messages[reaction].user.userid;
  const auto tally =
      std::find_if(referred.tallies.begin(), referred.tallies.end(),
                   [&](const Tally& t) { return emoji_of(messages[t.first]) == emoji; });
  if (tally == referred.tallies.end()) {
    referred.tallies.push_back({reaction, 1});
    return true;
  }
  // The new reaction is already in the list, so it must skip itself.
  for (const auto other : referred.reactions) {
    if (other == reaction || withdrawn_[other]) continue;
    if (messages[other].user.userid == user && emoji_of(messages[other]) == emoji) return false;
  }
  ++tally->count;
  return true;
}

// Rebuilds the tallies from scratch, since a withdrawal may take away a tally's first reaction or
// its last one.
void MessageRelations::count_reactions_again(const HeldMessages& messages, Referred& referred) {
  std::vector<std::uint32_t> counted;
  for (const auto reaction : referred.reactions) {
    if (!withdrawn_[reaction]) counted.push_back(reaction);
  }
  const auto key = [&](std::uint32_t reaction) {
    return std::tuple(emoji_of(messages[reaction]),
                      std::string_view(messages[reaction].user.userid), reaction);
  };
  // Sorting puts equal emojis together, and one user's repeats side by side within them, so
  // comparing neighbours is enough. For one emoji from bob at 3, alice at 5 and bob at 6, the
  // order is 5, 3, 6 and the tally goes {5, 1}, {3, 2}, {3, 2}.
  std::sort(counted.begin(), counted.end(),
            [&](std::uint32_t a, std::uint32_t b) { return key(a) < key(b); });
  referred.tallies.clear();
  for (std::size_t i = 0; i < counted.size(); ++i) {
    const auto [emoji, user, position] = key(counted[i]);
    const bool same_emoji = i > 0 && emoji_of(messages[counted[i - 1]]) == emoji;
    if (!same_emoji) {
      referred.tallies.push_back({position, 1});
      continue;
    }
    auto& tally = referred.tallies.back();
    tally.first = std::min(tally.first, position);
    if (messages[counted[i - 1]].user.userid != user) ++tally.count;
  }
  // Back to the order of first arrival, which the sort by emoji lost.
  std::sort(referred.tallies.begin(), referred.tallies.end(),
            [](const Tally& a, const Tally& b) { return a.first < b.first; });
}

void MessageRelations::changed(const HeldMessages& messages, std::uint32_t position,
                               Change::Kind kind) {
  const auto room = rooms_.find(std::string_view(messages[position].room.roomid));
  if (room == rooms_.end()) return;
  auto& listed = room->second;
  const auto at = std::lower_bound(listed.positions.begin(), listed.positions.end(), position);
  if (at == listed.positions.end() || *at != position) return;  // withdrawn: not shown at all
  note(listed, {kind, static_cast<std::uint32_t>(at - listed.positions.begin()), position});
}

// The revision and the log move together, which oldest_patchable relies on: after 70 changes 64
// are held, and it gives 6.
void MessageRelations::note(Room& room, Change change) {
  ++room.revision;
  room.changes.push_back(change);
  if (room.changes.size() > changes_kept) room.changes.pop_front();
}

}  // namespace vesper::types
