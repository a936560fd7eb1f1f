/*
 * Stores chat messages compactly: a fixed-size record each, with the user and the room replaced by
 * places in tables of distinct values, and the text by a pointer into blocks of characters. Adding
 * a message finds or makes its two places, copies its text into a block and then appends the
 * record; indexing goes the other way and builds a view that borrows the text. Copied lists share
 * the blocks, so bytes once written must never change or move. Joining two lists translates places
 * and takes over blocks without copying texts. The conversions at the top lead between wire
 * messages and such views.
 */
#include "src/types/held_messages.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <type_traits>

namespace vesper::types {
namespace {

// content_of ends in a plain else that yields a redaction, so a kind added on the wire side alone
// has to stop the build here.
static_assert(std::variant_size_v<MessageContent> == std::variant_size_v<chat::MessageData>,
              "a held message has the wire's kinds, in the wire's order");
// The positions matter because a record stores the variant's index and operator[] switches on
// those numbers; changing the order of the alternatives means changing its cases too.
static_assert(
    std::is_same_v<std::variant_alternative_t<2, MessageContent>, content::Reply> &&
        std::is_same_v<std::variant_alternative_t<2, chat::MessageData>, chat::content::Reply> &&
        std::is_same_v<std::variant_alternative_t<5, MessageContent>, content::Redaction> &&
        std::is_same_v<std::variant_alternative_t<5, chat::MessageData>, chat::content::Redaction>,
    "a held message has the wire's kinds, in the wire's order");

// The first blocks are small, so that a server with a short history holds little; later ones
// large, so that a long history costs few allocations. A text too long for a block has one alone.
constexpr std::size_t first_block_bytes = 4 * 1024;
constexpr std::size_t largest_block_bytes = 1024 * 1024;
// A new block is begun only for a text below this size that did not fit, so the tail left unused
// in the old block is always under 256 KiB.
constexpr std::size_t text_alone_bytes = largest_block_bytes / 4;

// Table::add applies this limit to users as well as to rooms.
constexpr std::uint32_t most_rooms = (1u << 29) - 1;

// The seed goes in shifted, so the order of the fields counts. A collision costs only a
// comparison, since find checks the values themselves.
std::size_t mixed(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

std::size_t text_hash(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

}  // namespace

// Goes by whether the kind has a referencing_id field, not by a list of kinds, so a new kind with
// that field needs no change here.
std::optional<std::int64_t> referenced_id(const MessageContent& data) {
  return std::visit(
      [](const auto& kind) -> std::optional<std::int64_t> {
        if constexpr (requires { kind.referencing_id; }) {
          return kind.referencing_id;
        } else {
          return std::nullopt;
        }
      },
      data);
}

// The result borrows its text from data, which must outlive it. Of an attachment only the kind is
// carried over.
MessageContent content_of(const chat::MessageData& data) {
  return std::visit(
      [](const auto& kind) -> MessageContent {
        using Kind = std::decay_t<decltype(kind)>;
        namespace wire = chat::content;
        if constexpr (std::is_same_v<Kind, wire::Text>) {
          return content::Text{kind.text};
        } else if constexpr (std::is_same_v<Kind, wire::Attachment>) {
          return content::Attachment{};
        } else if constexpr (std::is_same_v<Kind, wire::Reply>) {
          return content::Reply{kind.referencing_id, kind.text};
        } else if constexpr (std::is_same_v<Kind, wire::Edit>) {
          return content::Edit{kind.referencing_id, kind.text};
        } else if constexpr (std::is_same_v<Kind, wire::Reaction>) {
          return content::Reaction{kind.referencing_id, kind.emoji};
        } else {
          return content::Redaction{kind.referencing_id};
        }
      },
      data);
}

MessageView view_of(const chat::Message& message) {
  return {message.id, message.timestamp, message.user, message.room, content_of(message.data)};
}

// Copies the text into strings of its own, so the result stays valid after the list and its blocks
// are gone.
chat::Message to_message(const MessageView& message) {
  chat::MessageData data = std::visit(
      [](const auto& kind) -> chat::MessageData {
        using Kind = std::decay_t<decltype(kind)>;
        namespace wire = chat::content;
        if constexpr (std::is_same_v<Kind, content::Text>) {
          return wire::Text{std::string(kind.text)};
        } else if constexpr (std::is_same_v<Kind, content::Attachment>) {
          return wire::Attachment{};
        } else if constexpr (std::is_same_v<Kind, content::Reply>) {
          return wire::Reply{kind.referencing_id, std::string(kind.text)};
        } else if constexpr (std::is_same_v<Kind, content::Edit>) {
          return wire::Edit{kind.referencing_id, std::string(kind.text)};
        } else if constexpr (std::is_same_v<Kind, content::Reaction>) {
          return wire::Reaction{kind.referencing_id, std::string(kind.emoji)};
        } else {
          return wire::Redaction{kind.referencing_id};
        }
      },
      message.data);
  return {message.id, message.timestamp, message.user, message.room, std::move(data)};
}

// Compares through a borrowed view, without copying the text. Two attachments count as equal
// content, because content_of keeps nothing of them but the kind.
bool operator==(const MessageView& held, const chat::Message& message) {
  return held.id == message.id && held.timestamp == message.timestamp &&
         held.user == message.user && held.room == message.room &&
         held.data == content_of(message.data);
}

// ---------------------------------------------------------------------------------------------
// The list

HeldMessages::HeldMessages(const HeldMessages& other) = default;
// The copied records keep their text pointers, which stay right because the text store's copy
// holds on to the same blocks.
HeldMessages& HeldMessages::operator=(const HeldMessages& other) = default;
HeldMessages::HeldMessages(HeldMessages&& other) noexcept = default;
HeldMessages& HeldMessages::operator=(HeldMessages&& other) noexcept = default;

MessageView HeldMessages::operator[](std::size_t position) const {
  const Record& record = records_[position];
  // An empty text is stored as a null pointer with size 0, which makes a valid empty view.
  const std::string_view text(record.text, record.text_size);
  MessageContent data;
  switch (record.kind) {
    case 0:
      data = content::Text{text};
      break;
    case 1:
      data = content::Attachment{};
      break;
    case 2:
      data = content::Reply{record.referencing_id, text};
      break;
    case 3:
      data = content::Edit{record.referencing_id, text};
      break;
    case 4:
      data = content::Reaction{record.referencing_id, text};
      break;
    default:
      data = content::Redaction{record.referencing_id};
      break;
  }
  return {
      record.id, {record.seconds, record.nanos}, users_[record.user], rooms_[record.room], data};
}

void HeldMessages::push_back(const MessageView& message) {
  const auto user = users_.place_of(message.user);
  const auto room = rooms_.place_of(message.room);
  push_back(message.id, message.timestamp, user, room, message.data);
}

// Both places must come from this list's own tables; they are stored unchecked. A kind that refers
// to no message stores 0 as its reference, which operator[] does not read back for such a kind.
void HeldMessages::push_back(std::int64_t id, Timestamp timestamp, std::uint32_t user_place,
                             std::uint32_t room_place, const MessageContent& data) {
  Record record{.id = id,
                .seconds = timestamp.seconds,
                .referencing_id = referenced_id(data).value_or(0),
                .text = nullptr,
                .text_size = 0,
                .nanos = timestamp.nanos,
                .user = user_place,
                .room = room_place,
                .kind = static_cast<std::uint32_t>(data.index())};
  std::string_view text;
  if (const auto* plain = std::get_if<content::Text>(&data)) {
    text = plain->text;
  } else if (const auto* reply = std::get_if<content::Reply>(&data)) {
    text = reply->text;
  } else if (const auto* edit = std::get_if<content::Edit>(&data)) {
    text = edit->text;
  } else if (const auto* reaction = std::get_if<content::Reaction>(&data)) {
    text = reaction->emoji;
  }
  // The record keeps the size in 32 bits. Checking before the copy means that an oversized text
  // adds neither characters nor a record.
  if (text.size() > UINT32_MAX) throw std::length_error("a message text over 4 GiB");
  record.text = texts_.add(text);
  record.text_size = static_cast<std::uint32_t>(text.size());
  records_.push_back(record);
}

void HeldMessages::append(HeldMessages&& later) {
  // Taking the other list over whole is right only while no places have been given out here, as
  // they would then point into foreign tables. The capacity test keeps room already reserved from
  // being lost to a smaller list.
  if (records_.empty() && users_.size() == 0 && rooms_.size() == 0 &&
      capacity() <= later.capacity()) {
    *this = std::move(later);
    later.clear();
    return;
  }
  // Maps from later's places to this list's. If later's user 0 is already user 3 here, users[0]
  // becomes 3 and each of its records with user 0 is appended with user 3.
  std::vector<std::uint32_t> users(later.users_.size()), rooms(later.rooms_.size());
  for (std::uint32_t i = 0; i < users.size(); ++i)
    users[i] = users_.place_of(later.users_.entry(i));
  for (std::uint32_t i = 0; i < rooms.size(); ++i)
    rooms[i] = rooms_.place_of(later.rooms_.entry(i));
  records_.reserve(size() + later.size());
  for (auto record : later.records_) {
    record.user = users[record.user];
    record.room = rooms[record.room];
    records_.push_back(record);
  }
  // The appended records still point into later's blocks, so these must change hands before later
  // is cleared.
  texts_.take(std::move(later.texts_));
  later.clear();
}

// ---------------------------------------------------------------------------------------------
// Users and rooms

template <>
std::size_t HeldMessages::Table<chat::User>::hash(const chat::User& user) {
  // Each field hashed here must also count in the type's ==, or equal values could get different
  // hashes and be entered twice. A user whose name changes gets a new entry, and earlier messages
  // keep the old one.
  std::size_t seed = std::hash<std::int64_t>{}(user.id);
  seed = mixed(seed, text_hash(user.userid));
  seed = mixed(seed, text_hash(user.name));
  return mixed(seed, (user.owner ? 1u : 0u) | (user.admin ? 2u : 0u));
}

template <>
std::size_t HeldMessages::Table<chat::Room>::hash(const chat::Room& room) {
  std::size_t seed = std::hash<std::int64_t>{}(room.id);
  seed = mixed(seed, text_hash(room.roomid));
  return mixed(seed, (room.admin_only_send ? 1u : 0u) | (room.admin_only_view ? 2u : 0u));
}

template <class T>
std::optional<std::uint32_t> HeldMessages::Table<T>::find(const T& value, std::size_t hash) const {
  // Different values can share a hash, so every entry under it is compared in full.
  const auto [from, to] = by_hash_.equal_range(hash);
  for (auto at = from; at != to; ++at) {
    if (*entries_[at->second] == value) return at->second;
  }
  return std::nullopt;
}

template <class T>
std::uint32_t HeldMessages::Table<T>::add(std::shared_ptr<const T> value, std::size_t hash) {
  if (entries_.size() >= most_rooms) throw std::length_error("too many distinct users or rooms");
  // A place is the entry's index at the time it is added; records hold it, so entries must not be
  // reordered or removed singly.
  const auto place = static_cast<std::uint32_t>(entries_.size());
  entries_.push_back(std::move(value));
  by_hash_.emplace(hash, place);
  return place;
}

template <class T>
std::uint32_t HeldMessages::Table<T>::place_of(const T& value) {
  // A run of messages with the same user or room is answered here without hashing. The bounds test
  // also covers an empty table.
  if (last_ < entries_.size() && *entries_[last_] == value) return last_;
  const auto hashed = hash(value);
  const auto found = find(value, hashed);
  last_ = found ? *found : add(std::make_shared<const T>(value), hashed);
  return last_;
}

// Shares the given object when it is new instead of copying it, and leaves last_ alone.
template <class T>
std::uint32_t HeldMessages::Table<T>::place_of(std::shared_ptr<const T> value) {
  const auto hashed = hash(*value);
  const auto found = find(*value, hashed);
  return found ? *found : add(std::move(value), hashed);
}

// The member templates are defined only in this file, so they are instantiated here for use from
// others.
template class HeldMessages::Table<chat::User>;
template class HeldMessages::Table<chat::Room>;

// ---------------------------------------------------------------------------------------------
// Texts

HeldMessages::TextStore& HeldMessages::TextStore::operator=(const TextStore& other) {
  blocks_ = other.blocks_;
  // The copy starts without free space: if both stores went on filling the same block, each would
  // overwrite the other's texts.
  free_ = nullptr;
  left_ = 0;
  next_block_ = 0;
  return *this;
}

HeldMessages::TextStore::TextStore(TextStore&& other) noexcept
    : blocks_(std::move(other.blocks_)),
      free_(other.free_),
      left_(other.left_),
      next_block_(other.next_block_) {
  other = TextStore();
}

HeldMessages::TextStore& HeldMessages::TextStore::operator=(TextStore&& other) noexcept {
  // Without this test, moving a store onto itself would clear its blocks below.
  if (this == &other) return *this;
  blocks_ = std::move(other.blocks_);
  free_ = other.free_;
  left_ = other.left_;
  next_block_ = other.next_block_;
  other.blocks_.clear();
  other.free_ = nullptr;
  other.left_ = 0;
  other.next_block_ = 0;
  return *this;
}

// Growing blocks_ moves only the shared pointers, never the characters, so addresses handed out
// earlier stay valid.
char* HeldMessages::TextStore::new_block(std::size_t bytes) {
  // Left uninitialised: a block's pages are only made as its texts fill them.
  blocks_.push_back(std::make_shared_for_overwrite<char[]>(bytes));
  return blocks_.back().get();
}

const char* HeldMessages::TextStore::add(std::string_view text) {
  if (text.empty()) return nullptr;
  if (text.size() > left_) {
    if (text.size() >= text_alone_bytes) {
      // A block of its own, beside the one being filled, which goes on being filled.
      char* alone = new_block(text.size());
      std::memcpy(alone, text.data(), text.size());
      return alone;
    }
    // Sizes double from 4 KiB: 4, 8, 16 and so on, reaching 1 MiB with the ninth block and staying
    // there.
    next_block_ =
        next_block_ == 0 ? first_block_bytes : std::min(next_block_ * 2, largest_block_bytes);
    // A text can exceed the next step: one of 100 KiB in a new store gets a block of 100 KiB,
    // while next_block_ stays at 4 KiB and the following block is 8 KiB.
    const std::size_t size = std::max(next_block_, text.size());
    free_ = new_block(size);
    left_ = size;
  }
  char* at = free_;
  std::memcpy(at, text.data(), text.size());
  free_ += text.size();
  left_ -= text.size();
  return at;
}

// Ensures that many bytes in one piece. The old block's tail is given up, its texts stay held, and
// the doubling of later blocks is not affected.
void HeldMessages::TextStore::reserve(std::size_t bytes) {
  if (bytes <= left_) return;
  free_ = new_block(bytes);
  left_ = bytes;
}

// The block being filled stays the one this list fills; `later`'s are only kept.
void HeldMessages::TextStore::take(TextStore&& later) {
  blocks_.insert(blocks_.end(), std::make_move_iterator(later.blocks_.begin()),
                 std::make_move_iterator(later.blocks_.end()));
  // Resets later's fill position too, so that it cannot go on writing into a block this store now
  // holds.
  later = TextStore();
}

}  // namespace vesper::types
