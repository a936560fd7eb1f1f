#pragma once
// How a server's messages are held: one compact record per message, in arrival order, naming its
// user and room by their place in tables that keep each distinct User and Room once (shared and
// immutable, so that a copy of the list shares them), with the texts in large shared blocks
// rather than a heap string each. Readers see a message as a MessageView, whose members have the
// wire record's names: `message.user.userid`, `message.room.roomid`, `message.data`.

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "json/describe.hpp"
#include "server/src/types/records.hpp"
#include "shared/timestamp.hpp"

namespace vesper::types {

// A held message's content, as chat::MessageData with views of the texts where the list holds
// them; the same kinds, in the same order, with the same names.
namespace content {

struct Text {
  std::string_view text;
  bool operator==(const Text&) const = default;
};
struct Attachment {
  bool operator==(const Attachment&) const = default;
};
struct Reply {
  std::int64_t referencing_id = 0;
  std::string_view text;
  bool operator==(const Reply&) const = default;
};
struct Edit {
  std::int64_t referencing_id = 0;
  std::string_view text;
  bool operator==(const Edit&) const = default;
};
struct Reaction {
  std::int64_t referencing_id = 0;
  std::string_view emoji;
  bool operator==(const Reaction&) const = default;
};
struct Redaction {
  std::int64_t referencing_id = 0;
  bool operator==(const Redaction&) const = default;
};

// Named as the wire kinds, so that the debug form reads the same whichever it is given.
constexpr auto describe(const Text*) {
  return json::newtype("Text", &Text::text);
}
constexpr auto describe(const Attachment*) {
  return json::record<Attachment>("Attachment");
}
constexpr auto describe(const Reply*) {
  return json::record("Reply", json::field("referencing_id", &Reply::referencing_id),
                      json::field("text", &Reply::text));
}
constexpr auto describe(const Edit*) {
  return json::record("Edit", json::field("referencing_id", &Edit::referencing_id),
                      json::field("text", &Edit::text));
}
constexpr auto describe(const Reaction*) {
  return json::record("Reaction", json::field("referencing_id", &Reaction::referencing_id),
                      json::field("emoji", &Reaction::emoji));
}
constexpr auto describe(const Redaction*) {
  return json::record("Redaction", json::field("referencing_id", &Redaction::referencing_id));
}

}  // namespace content

using MessageContent = std::variant<content::Text, content::Attachment, content::Reply,
                                    content::Edit, content::Reaction, content::Redaction>;

// The message a reply, edit, reaction or redaction refers to; none for text and attachments.
std::optional<std::int64_t> referenced_id(const MessageContent& data);

// One message, read where it is held. Its user, room and texts stay valid while the list it came
// from (or a copy of it) lives, however many messages join it meanwhile; not after it is cleared
// or assigned.
struct MessageView {
  std::int64_t id = 0;
  Timestamp timestamp;
  const chat::User& user;
  const chat::Room& room;
  MessageContent data;
};

// A wire record seen as a held one, valid while the record lives.
MessageView view_of(const chat::Message& message);
MessageContent content_of(const chat::MessageData& data);
// An owning copy as the wire record.
chat::Message to_message(const MessageView& message);
bool operator==(const MessageView& held, const chat::Message& message);

class HeldMessages {
 public:
  HeldMessages() = default;
  // A copy shares the users, rooms and texts, which never change once held.
  HeldMessages(const HeldMessages& other);
  HeldMessages& operator=(const HeldMessages& other);
  HeldMessages(HeldMessages&& other) noexcept;
  HeldMessages& operator=(HeldMessages&& other) noexcept;
  ~HeldMessages() = default;

  class Iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = MessageView;
    using difference_type = std::ptrdiff_t;
    using reference = MessageView;
    using pointer = void;

    Iterator() = default;
    Iterator(const HeldMessages* list, std::size_t at) : list_(list), at_(at) {}
    MessageView operator*() const { return (*list_)[at_]; }
    MessageView operator[](difference_type n) const { return *(*this + n); }
    Iterator& operator++() { return *this += 1; }
    Iterator operator++(int) {
      auto before = *this;
      ++*this;
      return before;
    }
    Iterator& operator--() { return *this -= 1; }
    Iterator operator--(int) {
      auto before = *this;
      --*this;
      return before;
    }
    Iterator& operator+=(difference_type n) {
      at_ = static_cast<std::size_t>(static_cast<difference_type>(at_) + n);
      return *this;
    }
    Iterator& operator-=(difference_type n) { return *this += -n; }
    friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
    friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
    friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const Iterator& a, const Iterator& b) {
      return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const Iterator& a, const Iterator& b) { return a.at_ == b.at_; }
    friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.at_ <=> b.at_; }

   private:
    const HeldMessages* list_ = nullptr;
    std::size_t at_ = 0;
  };

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  MessageView operator[](std::size_t position) const;
  MessageView back() const { return (*this)[size() - 1]; }
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

  // Parts of one message, without making the whole view.
  std::int64_t id(std::size_t position) const { return records_[position].id; }
  std::size_t kind(std::size_t position) const { return records_[position].kind; }
  const chat::User& user(std::size_t position) const { return users_[records_[position].user]; }
  const chat::Room& room(std::size_t position) const { return rooms_[records_[position].room]; }
  // The place of its room in the list's table of rooms: equal places, equal rooms.
  std::uint32_t room_place(std::size_t position) const { return records_[position].room; }

  std::size_t capacity() const { return records_.capacity(); }
  void reserve(std::size_t messages) { records_.reserve(messages); }
  // Room for this many bytes of texts in one piece, so that a bulk of messages whose texts are
  // known to fit takes them without a new block on the way.
  void reserve_text(std::size_t bytes) { texts_.reserve(bytes); }

  void push_back(const chat::Message& message) { push_back(view_of(message)); }
  void push_back(const MessageView& message);

  // For a reader that adds many messages naming a few users and rooms: their places in this
  // list's tables (added when new), then messages by those places.
  std::uint32_t user_place(const chat::User& user) { return users_.place_of(user); }
  std::uint32_t room_place(const chat::Room& room) { return rooms_.place_of(room); }
  void push_back(std::int64_t id, Timestamp timestamp, std::uint32_t user_place,
                 std::uint32_t room_place, const MessageContent& data);

  // Adds `later`'s messages after these, taking over what they name.
  void append(HeldMessages&& later);
  void clear() { *this = HeldMessages(); }

  // How many distinct users and rooms its messages name.
  std::size_t distinct_users() const { return users_.size(); }
  std::size_t distinct_rooms() const { return rooms_.size(); }

 private:
  struct Record {
    std::int64_t id;
    std::int64_t seconds;
    std::int64_t referencing_id;  // 0 for the kinds that refer to nothing
    const char* text;             // the text or emoji, where the kind has one
    std::uint32_t text_size;
    std::uint32_t nanos;
    std::uint32_t user;
    std::uint32_t room : 29;
    std::uint32_t kind : 3;  // the index of the content in MessageContent
  };
  static_assert(sizeof(Record) == 48, "one record is what each held message costs");

  // Each distinct value once, by its place in the order first met.
  template <class T>
  class Table {
   public:
    std::uint32_t place_of(const T& value);
    std::uint32_t place_of(std::shared_ptr<const T> value);
    const T& operator[](std::uint32_t place) const { return *entries_[place]; }
    const std::shared_ptr<const T>& entry(std::uint32_t place) const { return entries_[place]; }
    std::size_t size() const { return entries_.size(); }

   private:
    static std::size_t hash(const T& value);
    std::optional<std::uint32_t> find(const T& value, std::size_t hash) const;
    std::uint32_t add(std::shared_ptr<const T> value, std::size_t hash);

    std::vector<std::shared_ptr<const T>> entries_;
    std::unordered_multimap<std::size_t, std::uint32_t> by_hash_;
    std::uint32_t last_ = 0;  // the place last asked for, most often asked again
  };

  // Texts one after the other in blocks that only grow at their ends. A block is shared by the
  // copies of the list; only the list that made it writes into it, and only after every text a
  // copy reads, so a copy on another thread never reads what is being written.
  class TextStore {
   public:
    TextStore() = default;
    TextStore(const TextStore& other) : blocks_(other.blocks_) {}
    TextStore& operator=(const TextStore& other);
    TextStore(TextStore&& other) noexcept;
    TextStore& operator=(TextStore&& other) noexcept;

    const char* add(std::string_view text);
    void reserve(std::size_t bytes);
    void take(TextStore&& later);

   private:
    char* new_block(std::size_t bytes);

    std::vector<std::shared_ptr<char[]>> blocks_;
    char* free_ = nullptr;  // in the block this list fills, which no copy writes into
    std::size_t left_ = 0;
    std::size_t next_block_ = 0;
  };

  std::vector<Record> records_;
  Table<chat::User> users_;
  Table<chat::Room> rooms_;
  TextStore texts_;
};

}  // namespace vesper::types
