// What a server's messages say about one another: which are listed, what each shows once its
// author's edits, everyone's reactions and its author's redaction are taken in, in whatever order
// they arrive; and the changes a view that laid the list out before must take in.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/records.hpp"
#include "src/types/message_relations.hpp"

namespace vesper::types {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Change = MessageRelations::Change;
using QuoteKind = MessageRelations::QuoteKind;

// Authorship in these tests rests on the userid alone, because message() sets that member and
// leaves the rest of the user as text_message made it.
const std::string ann = "@ann:localhost";
const std::string bob = "@bob:localhost";

// Starts from a text_message with an empty text, then puts in the author and the content, so the
// cases differ only in id, author, content and room.
chat::Message message(std::int64_t id, const std::string& userid, chat::MessageData data,
                      std::string roomid = "general") {
  auto made = testing_support::text_message(id, "", std::move(roomid));
  made.user.userid = userid;
  made.data = std::move(data);
  return made;
}
chat::MessageData text(std::string text) {
  return chat::content::Text{std::move(text)};
}
// As in the three helpers below, the number is the id of the message referred to, not its
// position, and that message need not be held yet or at all.
chat::MessageData reply(std::int64_t to, std::string text) {
  return chat::content::Reply{to, std::move(text)};
}
chat::MessageData edit(std::int64_t of, std::string text) {
  return chat::content::Edit{of, std::move(text)};
}
chat::MessageData reaction(std::int64_t to, std::string emoji) {
  return chat::content::Reaction{to, std::move(emoji)};
}
chat::MessageData redaction(std::int64_t of) {
  return chat::content::Redaction{of};
}

// A server's messages and their relations, fed as append_message_once feeds them.
struct Held {
  // The relations keep no messages of their own: they are handed this store on each call and name
  // its entries by position, so both must grow in step.
  HeldMessages messages;
  MessageRelations relations;

  // The vector's order is the order of arrival, which several cases deliberately make differ from
  // the order of ids.
  explicit Held(std::vector<chat::Message> arriving) {
    for (auto& each : arriving)
      add(std::move(each));
  }
  // The message must be in the store before the relations hear of it, since they are given only
  // its position: the last one, so 0 for the first message.
  void add(const chat::Message& arriving) {
    messages.push_back(arriving);
    relations.add(messages, static_cast<std::uint32_t>(messages.size() - 1));
  }
  // Ids and positions part ways as soon as messages arrive out of order. A missing id is recorded
  // as a test failure, and the 0 returned only lets the helper finish.
  std::uint32_t position_of(std::int64_t id) const {
    for (std::uint32_t i = 0; i < messages.size(); ++i) {
      if (messages[i].id == id) return i;
    }
    ADD_FAILURE() << "no message " << id;
    return 0;
  }
  // The listed ids of a room.
  std::vector<std::int64_t> listed(std::string_view roomid = "general") const {
    // A room the relations do not know gives an empty list here, the same as a room with nothing
    // listed; a test that cares about the difference asks relations.room itself.
    std::vector<std::int64_t> ids;
    if (const auto* room = relations.room(roomid)) {
      for (const auto position : room->positions)
        ids.push_back(messages[position].id);
    }
    return ids;
  }
  std::string shown(std::int64_t id) const {
    return std::string(relations.shown_text(messages, position_of(id)));
  }
  bool edited(std::int64_t id) const { return relations.edited(position_of(id)); }
  // "emoji count" per tally, in order.
  std::vector<std::string> reactions(std::int64_t id) const {
    // A tally does not carry its emoji but the position of a message that does, so the emoji is
    // read from there. std::get throws if that position holds anything other than a reaction.
    std::vector<std::string> shown;
    for (const auto& tally : relations.reactions(position_of(id))) {
      shown.push_back(std::string(std::get<content::Reaction>(messages[tally.first].data).emoji) +
                      " " + std::to_string(tally.count));
    }
    return shown;
  }
};

// Ids 3, 4 and 5 are held but not listed, and 6 goes to the other room's list. An unknown room
// must come back as null rather than as an empty room.
TEST(MessageRelations, TextsAndRepliesAreListedTheRestIsNot) {
  const Held held({message(1, ann, text("one")), message(2, bob, reply(1, "answer")),
                   message(3, bob, reaction(1, "👍")), message(4, ann, edit(1, "one, mended")),
                   message(5, ann, chat::content::Attachment{}),
                   message(6, ann, text("elsewhere"), "dev"), message(7, bob, text("two"))});
  EXPECT_THAT(held.listed(), ElementsAre(1, 2, 7));
  EXPECT_THAT(held.listed("dev"), ElementsAre(6));
  EXPECT_EQ(held.relations.room("nowhere"), nullptr);
  EXPECT_EQ(held.shown(2), "answer");
}

// Only the author's own edits count, the one with the highest id wins, and an edit that arrives
// before its message is taken in when the message comes.
TEST(MessageRelations, AnEditByTheAuthorReplacesTheText) {
  struct Case {
    const char* name;
    std::vector<chat::Message> arriving;
    std::string shown;
    bool edited;
  };
  // The last case needs the losing edit to stay known: 3 wins over 2 and shows "second", then
  // redaction 4 takes 3 away, so the text falls back to "first" and still counts as edited.
  const Case cases[] = {
      {"by the author",
       {message(1, ann, text("old")), message(2, ann, edit(1, "new"))},
       "new",
       true},
      {"by someone else",
       {message(1, ann, text("old")), message(2, bob, edit(1, "forged"))},
       "old",
       false},
      {"from another room",
       {message(1, ann, text("old")), message(2, ann, edit(1, "new"), "dev")},
       "old",
       false},
      {"two edits",
       {message(1, ann, text("old")), message(2, ann, edit(1, "first")),
        message(3, ann, edit(1, "second"))},
       "second",
       true},
      {"two edits, the later one arriving first",
       {message(1, ann, text("old")), message(3, ann, edit(1, "second")),
        message(2, ann, edit(1, "first"))},
       "second",
       true},
      {"an edit before its message",
       {message(2, ann, edit(1, "new")), message(1, ann, text("old"))},
       "new",
       true},
      {"someone else's edit before the message",
       {message(2, bob, edit(1, "forged")), message(1, ann, text("old"))},
       "old",
       false},
      {"an edit of a reply",
       {message(0, ann, text("question")), message(1, bob, reply(0, "answr")),
        message(3, bob, edit(1, "answer"))},
       "answer",
       true},
      {"the edit withdrawn by its author",
       {message(1, ann, text("old")), message(2, ann, edit(1, "first")),
        message(3, ann, edit(1, "second")), message(4, ann, redaction(3))},
       "first",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Id 1 is looked up anew for each case: it is at position 0 when it arrives first, but at
    // position 1 when its edit, or the question it replies to, comes before it.
    const Held held(c.arriving);
    EXPECT_EQ(held.shown(1), c.shown);
    EXPECT_EQ(held.edited(1), c.edited);
  }
}

TEST(MessageRelations, ReactionsAreCountedOncePerUserAndEmoji) {
  struct Case {
    const char* name;
    std::vector<chat::Message> arriving;
    std::vector<std::string> tallies;
  };
  const auto first = message(1, ann, text("hello"));
  // A count is of users, not of messages. Where bob sends the same emoji as 2 and 3, the tally is
  // 1, and withdrawing 2 leaves it at 1 because 3 still stands. A later reaction raises a tally
  // without moving it: ann's 🎉 makes "🎉 2", still ahead of 👍.
  const Case cases[] = {
      {"none", {first}, {}},
      {"two users",
       {first, message(2, ann, reaction(1, "👍")), message(3, bob, reaction(1, "👍"))},
       {"👍 2"}},
      {"one user twice",
       {first, message(2, bob, reaction(1, "👍")), message(3, bob, reaction(1, "👍"))},
       {"👍 1"}},
      {"two emojis in the order they first came",
       {first, message(2, bob, reaction(1, "🎉")), message(3, bob, reaction(1, "👍")),
        message(4, ann, reaction(1, "🎉"))},
       {"🎉 2", "👍 1"}},
      {"before the message", {message(2, bob, reaction(1, "👍")), first}, {"👍 1"}},
      {"from another room", {first, message(2, bob, reaction(1, "👍"), "dev")}, {}},
      {"withdrawn by its author",
       {first, message(2, bob, reaction(1, "👍")), message(3, ann, reaction(1, "👍")),
        message(4, bob, redaction(2))},
       {"👍 1"}},
      {"withdrawn, but sent twice",
       {first, message(2, bob, reaction(1, "👍")), message(3, bob, reaction(1, "👍")),
        message(4, bob, redaction(2))},
       {"👍 1"}},
      {"withdrawn by someone else",
       {first, message(2, bob, reaction(1, "👍")), message(3, ann, redaction(2))},
       {"👍 1"}},
      {"withdrawn before it arrived",
       {first, message(3, bob, redaction(2)), message(2, bob, reaction(1, "👍"))},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Held held(c.arriving);
    EXPECT_EQ(held.reactions(1), c.tallies);
  }
}

TEST(MessageRelations, ARedactionByTheAuthorHidesTheMessage) {
  struct Case {
    const char* name;
    std::vector<chat::Message> arriving;
    std::vector<std::int64_t> listed;
  };
  const auto one = message(1, ann, text("one"));
  const auto two = message(2, ann, text("two"));
  // A redaction that comes first cannot be judged yet, as the author of its target is unknown. It
  // has to be kept until message 1 arrives, and then hides it only if the userid and the room
  // agree.
  const Case cases[] = {
      {"by the author", {one, two, message(3, ann, redaction(1))}, {2}},
      {"by someone else", {one, two, message(3, bob, redaction(1))}, {1, 2}},
      {"from another room", {one, two, message(3, ann, redaction(1), "dev")}, {1, 2}},
      {"before the message", {message(3, ann, redaction(1)), one, two}, {2}},
      {"someone else's, before the message", {message(3, bob, redaction(1)), one, two}, {1, 2}},
      {"a reply", {one, message(2, bob, reply(1, "yes")), message(3, bob, redaction(2))}, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Held held(c.arriving);
    EXPECT_EQ(held.listed(), c.listed);
  }
}

TEST(MessageRelations, AReplyQuotesWhatItAnswersWhenHeld) {
  struct Case {
    const char* name;
    std::vector<chat::Message> arriving;
    QuoteKind kind;
  };
  const auto question = message(1, ann, text("question"));
  const auto answer = message(2, bob, reply(1, "answer"));
  // A withdrawn question is told apart from one that is not held. One held in another room, or
  // held as a kind that is not listed, counts as not held.
  const Case cases[] = {
      {"held", {question, answer}, QuoteKind::held},
      {"not held", {answer}, QuoteKind::not_held},
      {"arriving after the reply", {answer, question}, QuoteKind::held},
      {"in another room", {message(1, ann, text("question"), "dev"), answer}, QuoteKind::not_held},
      {"not a listed kind", {message(1, ann, reaction(7, "👍")), answer}, QuoteKind::not_held},
      {"withdrawn", {question, answer, message(3, ann, redaction(1))}, QuoteKind::withdrawn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Held held(c.arriving);
    // The quote is asked for by the position of the reply, which is 0 when the answer is alone or
    // arrives first and 1 otherwise.
    const auto quote = held.relations.quote(held.position_of(2));
    EXPECT_EQ(quote.kind, c.kind);
    // The position in a quote is checked only for the held kind. It points into the store, so it
    // is 1 when the question arrives after the reply.
    if (c.kind == QuoteKind::held) {
      EXPECT_EQ(held.messages[quote.position].id, 1);
    }
  }
}

// What a view laid out before must take in: each change once, at the index it had just before,
// and nothing for what changes nothing shown.
TEST(MessageRelations, ChangesToListedMessagesAreNumberedForTheView) {
  Held held(
      {message(1, ann, text("one")), message(2, ann, text("two")), message(3, bob, text("three"))});
  // The pointer is taken once and read again after each later add, so the room's record must stay
  // in place while messages come in.
  const auto* room = held.relations.room("general");
  ASSERT_NE(room, nullptr);
  // Three messages were appended and the revision is still 0: a new message at the end of the list
  // is not a numbered change.
  EXPECT_EQ(room->revision, 0u);

  // Of these four only the first 👍 counts. The edit and the redaction are bob's while message 2 is
  // ann's, and the second 👍 is from the same user with the same emoji.
  held.add(message(4, bob, edit(2, "forged")));
  held.add(message(5, bob, redaction(2)));
  held.add(message(6, bob, reaction(3, "👍")));
  held.add(message(7, bob, reaction(3, "👍")));  // counted already
  EXPECT_EQ(room->revision, 1u);

  // The edit, the redaction and the new emoji each add one, taking the revision from 1 to 4. The
  // edit of message 1 adds nothing, since that message has already left the list.
  held.add(message(8, ann, edit(2, "two, mended")));
  held.add(message(9, ann, redaction(1)));
  held.add(message(10, bob, reaction(3, "🎉")));
  held.add(message(11, ann, edit(1, "withdrawn already")));
  EXPECT_EQ(room->revision, 4u);
  const auto described = [&] {
    std::vector<std::string> lines;
    // A removed message can still be named here, because leaving the list does not take it out of
    // the store and its position stays good.
    for (const auto& change : room->changes) {
      lines.push_back(std::string(change.kind == Change::Kind::removed ? "removed " : "reshown ") +
                      std::to_string(change.index) + " #" +
                      std::to_string(held.messages[change.position].id));
    }
    return lines;
  };
  // The indexes hold only if the changes are replayed in order: message 3 is at index 2 of 1, 2,
  // 3, but at index 1 once message 1 is removed from index 0.
  EXPECT_THAT(described(),
              ElementsAre("reshown 2 #3", "reshown 1 #2", "removed 0 #1", "reshown 1 #3"));
  // All four changes are still kept, so even a view laid out at revision 0 can be brought up to
  // date.
  EXPECT_EQ(room->oldest_patchable(), 0u);

  // Only the last few are kept; a view older than those lays the room out afresh.
  for (std::int64_t id = 100; id < 200; ++id)
    held.add(message(id, ann, edit(2, "again " + std::to_string(id))));
  // Each of the hundred edits has a higher id than the one before and so replaces the shown text:
  // 4 + 100 = 104.
  EXPECT_EQ(room->revision, 104u);
  EXPECT_GT(room->oldest_patchable(), 4u);
  // The kept changes run without a gap up to the present revision. Before the loop this read 0 + 4
  // = 4; now the first number has grown as old changes were dropped.
  EXPECT_EQ(room->oldest_patchable() + room->changes.size(), room->revision);
  // However often message 2 was shown anew, it keeps its one place in the list.
  EXPECT_THAT(held.listed(), ElementsAre(2, 3));
  EXPECT_THAT(held.reactions(2), IsEmpty());
}

}  // namespace
}  // namespace vesper::types
