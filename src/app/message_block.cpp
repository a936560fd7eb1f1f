#include "src/app/message_block.hpp"

#include <bit>
#include <cstring>
#include <limits>
#include <type_traits>
#include <variant>

// A block, all integers little-endian and of fixed width, so that reading is a bounds check and
// a copy per field:
//   head      u8 format, u32 messages, u16 users, u16 rooms
//   user      i64 id, u8 flags (1 owner, 2 admin), text userid, text name
//   room      i64 id, u8 flags (1 admin_only_send, 2 admin_only_view), text roomid
//   message   i64 id, i64 seconds, u32 nanos, u16 user, u16 room, u8 kind (the index of the
//             content in chat::MessageData), then by kind: Text: text; Attachment: nothing;
//             Reply, Edit, Reaction: i64 referencing_id, text; Redaction: i64 referencing_id
//   text      u32 length, the bytes
// Messages follow in strictly increasing id order, and nothing follows the last one.

namespace vesper::app::message_block {
namespace {

static_assert(max_messages <= std::numeric_limits<std::uint16_t>::max(),
              "user and room indexes are 16 bits wide");
static_assert(std::variant_size_v<types::MessageContent> == 6, "the kinds are the format's");

constexpr std::size_t head_bytes = 1 + 4 + 2 + 2;
constexpr std::size_t message_fixed_bytes = 8 + 8 + 4 + 2 + 2 + 1;

constexpr std::uint8_t user_owner = 1;
constexpr std::uint8_t user_admin = 2;
constexpr std::uint8_t room_admin_only_send = 1;
constexpr std::uint8_t room_admin_only_view = 2;

template <class T>
T to_little(T value) {
  if constexpr (std::endian::native == std::endian::big && sizeof(T) > 1) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    std::make_unsigned_t<T> swapped = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) {
      swapped = static_cast<decltype(swapped)>((swapped << 8) | (bits & 0xff));
      bits = static_cast<decltype(bits)>(bits >> 8);
    }
    return static_cast<T>(swapped);
  } else {
    return value;
  }
}

template <class T>
void put(std::string& out, T value) {
  value = to_little(value);
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

void put_text(std::string& out, std::string_view text) {
  put(out, static_cast<std::uint32_t>(text.size()));
  out.append(text);
}

// Reads forward through a block; every read that can run past the end is checked first.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : at_(bytes.data()), end_(bytes.data() + bytes.size()) {}

  bool has(std::size_t bytes) const { return static_cast<std::size_t>(end_ - at_) >= bytes; }
  bool done() const { return at_ == end_; }
  std::size_t left() const { return static_cast<std::size_t>(end_ - at_); }

  // Only after has() said the bytes are there.
  template <class T>
  T fixed() {
    T value;
    std::memcpy(&value, at_, sizeof(T));
    at_ += sizeof(T);
    return to_little(value);
  }

  bool text(std::string_view& out) {
    if (!has(4)) return false;
    const auto length = fixed<std::uint32_t>();
    if (!has(length)) return false;
    out = std::string_view(at_, length);
    at_ += length;
    return true;
  }

 private:
  const char* at_;
  const char* end_;
};

struct Head {
  std::size_t count = 0;
  std::vector<chat::User> users;
  std::vector<chat::Room> rooms;
};

bool read_head(Cursor& in, Head& head) {
  if (!in.has(head_bytes) || in.fixed<std::uint8_t>() != format) return false;
  head.count = in.fixed<std::uint32_t>();
  const auto users = in.fixed<std::uint16_t>();
  const auto rooms = in.fixed<std::uint16_t>();
  // A writer never makes an empty block, nor one of more entries than messages.
  if (head.count == 0 || head.count > max_messages || users > head.count || rooms > head.count) {
    return false;
  }
  head.users.resize(users);
  for (auto& user : head.users) {
    std::string_view userid, name;
    if (!in.has(9)) return false;
    user.id = in.fixed<std::int64_t>();
    const auto flags = in.fixed<std::uint8_t>();
    if ((flags & ~(user_owner | user_admin)) != 0) return false;
    if (!in.text(userid) || !in.text(name)) return false;
    user.userid = userid;
    user.name = name;
    user.owner = (flags & user_owner) != 0;
    user.admin = (flags & user_admin) != 0;
  }
  head.rooms.resize(rooms);
  for (auto& room : head.rooms) {
    std::string_view roomid;
    if (!in.has(9)) return false;
    room.id = in.fixed<std::int64_t>();
    const auto flags = in.fixed<std::uint8_t>();
    if ((flags & ~(room_admin_only_send | room_admin_only_view)) != 0) return false;
    if (!in.text(roomid)) return false;
    room.roomid = roomid;
    room.admin_only_send = (flags & room_admin_only_send) != 0;
    room.admin_only_view = (flags & room_admin_only_view) != 0;
  }
  return true;
}

// The content of the kind at the cursor, its texts seen where the block holds them.
bool read_content(Cursor& in, std::uint8_t kind, types::MessageContent& data) {
  namespace content = types::content;
  std::string_view text;
  if (kind == 0) {
    if (!in.text(text)) return false;
    data = content::Text{text};
    return true;
  }
  if (kind == 1) {
    data = content::Attachment{};
    return true;
  }
  if (!in.has(8)) return false;
  const auto referencing_id = in.fixed<std::int64_t>();
  switch (kind) {
    case 5:
      data = content::Redaction{referencing_id};
      return true;
    case 2:
    case 3:
    case 4:
      if (!in.text(text)) return false;
      if (kind == 2) data = content::Reply{referencing_id, text};
      if (kind == 3) data = content::Edit{referencing_id, text};
      if (kind == 4) data = content::Reaction{referencing_id, text};
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<Summary> read(std::string_view bytes, types::HeldMessages& out) {
  Cursor in(bytes);
  Head head;
  if (!read_head(in, head) || in.left() / message_fixed_bytes < head.count) return std::nullopt;
  // The block names each user and room once: their places in the list are looked up once too.
  std::vector<std::uint32_t> users, rooms;
  users.reserve(head.users.size());
  for (const auto& user : head.users)
    users.push_back(out.user_place(user));
  rooms.reserve(head.rooms.size());
  for (const auto& room : head.rooms)
    rooms.push_back(out.room_place(room));
  Summary summary{head.count, 0, 0};
  types::MessageContent data;
  for (std::size_t i = 0; i < head.count; ++i) {
    if (!in.has(message_fixed_bytes)) return std::nullopt;
    const auto id = in.fixed<std::int64_t>();
    const auto seconds = in.fixed<std::int64_t>();
    const auto nanos = in.fixed<std::uint32_t>();
    const auto user = in.fixed<std::uint16_t>();
    const auto room = in.fixed<std::uint16_t>();
    const auto kind = in.fixed<std::uint8_t>();
    if (i > 0 && id <= summary.last_id) return std::nullopt;
    if (user >= users.size() || room >= rooms.size()) return std::nullopt;
    if (i == 0) summary.first_id = id;
    summary.last_id = id;
    if (!read_content(in, kind, data)) return std::nullopt;
    out.push_back(id, {seconds, nanos}, users[user], rooms[room], data);
  }
  if (!in.done()) return std::nullopt;
  return summary;
}

bool Writer::full() const {
  return count_ > 0 && (count_ >= max_messages || size() >= max_bytes);
}

std::size_t Writer::size() const {
  return head_bytes + users_.size() + rooms_.size() + messages_.size();
}

std::uint16_t Writer::user_index(const chat::User& user) {
  entry_.clear();
  put(entry_, user.id);
  put(entry_,
      static_cast<std::uint8_t>((user.owner ? user_owner : 0) | (user.admin ? user_admin : 0)));
  put_text(entry_, user.userid);
  put_text(entry_, user.name);
  const auto [found, added] =
      user_indexes_.try_emplace(entry_, static_cast<std::uint16_t>(user_indexes_.size()));
  if (added) users_ += entry_;
  return found->second;
}

std::uint16_t Writer::room_index(const chat::Room& room) {
  entry_.clear();
  put(entry_, room.id);
  put(entry_, static_cast<std::uint8_t>((room.admin_only_send ? room_admin_only_send : 0) |
                                        (room.admin_only_view ? room_admin_only_view : 0)));
  put_text(entry_, room.roomid);
  const auto [found, added] =
      room_indexes_.try_emplace(entry_, static_cast<std::uint16_t>(room_indexes_.size()));
  if (added) rooms_ += entry_;
  return found->second;
}

void Writer::add(const types::MessageView& message) {
  if (count_ == 0) first_id_ = message.id;
  last_id_ = message.id;
  ++count_;
  put(messages_, message.id);
  put(messages_, message.timestamp.seconds);
  put(messages_, message.timestamp.nanos);
  put(messages_, user_index(message.user));
  put(messages_, room_index(message.room));
  put(messages_, static_cast<std::uint8_t>(message.data.index()));
  std::visit(
      [&](const auto& payload) {
        using Payload = std::decay_t<decltype(payload)>;
        namespace content = types::content;
        if constexpr (std::is_same_v<Payload, content::Text>) {
          put_text(messages_, payload.text);
        } else if constexpr (std::is_same_v<Payload, content::Reaction>) {
          put(messages_, payload.referencing_id);
          put_text(messages_, payload.emoji);
        } else if constexpr (std::is_same_v<Payload, content::Redaction>) {
          put(messages_, payload.referencing_id);
        } else if constexpr (!std::is_same_v<Payload, content::Attachment>) {
          put(messages_, payload.referencing_id);
          put_text(messages_, payload.text);
        }
      },
      message.data);
}

std::string Writer::finish() {
  std::string block;
  block.reserve(size());
  put(block, format);
  put(block, static_cast<std::uint32_t>(count_));
  put(block, static_cast<std::uint16_t>(user_indexes_.size()));
  put(block, static_cast<std::uint16_t>(room_indexes_.size()));
  block += users_;
  block += rooms_;
  block += messages_;
  *this = Writer();
  return block;
}

std::optional<bool> names_room(std::string_view bytes, std::string_view roomid) {
  Cursor in(bytes);
  Head head;
  if (!read_head(in, head)) return std::nullopt;
  for (const auto& room : head.rooms) {
    if (room.roomid == roomid) return true;
  }
  return false;
}

}  // namespace vesper::app::message_block
