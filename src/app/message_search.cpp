#include "src/app/message_search.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <variant>

namespace vesper::app {
namespace {

// The longest folded form of one character is three characters (U+0390 folds to ι, then two
// marks), of at most four bytes each; room for more costs nothing.
constexpr utf8proc_ssize_t folded_room = 16;
// So a folded text takes at most this many bytes per byte of the text (four from a one-byte
// character would need a four-character form), plus room for the last character's.
constexpr std::size_t folded_bytes_per_byte = 4;
constexpr std::size_t folded_bytes_at_end = folded_room * 4;

constexpr auto fold_options =
    static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD);

// The character's folded form, through utf8proc's tables, written at `to`; returns its end.
char* fold_slowly(utf8proc_int32_t code_point, char* to) {
  std::array<utf8proc_int32_t, folded_room> folded{};
  int boundary_class = 0;
  auto count = utf8proc_decompose_char(code_point, folded.data(), folded_room, fold_options,
                                       &boundary_class);
  if (count < 1 || count > folded_room) {
    folded[0] = code_point;
    count = 1;
  }
  for (utf8proc_ssize_t i = 0; i < count; ++i) {
    const auto folded_point = folded[static_cast<std::size_t>(i)];
    if (utf8proc_category(folded_point) == UTF8PROC_CATEGORY_MN) continue;
    to += utf8proc_encode_char(folded_point, reinterpret_cast<utf8proc_uint8_t*>(to));
  }
  return to;
}

// The folded forms of the two-byte characters (U+0080 to U+07FF: the Latin letters with accents,
// Greek, Cyrillic, Armenian, Hebrew, Arabic and more), made once from the same tables: searching
// reads them for every such character of every message, which the tables themselves are too slow
// for (about four times as slow).
class TwoByteFolds {
 public:
  static constexpr char32_t first = 0x80;
  static constexpr std::uint8_t no_form = 0xff;
  struct Form {
    std::uint8_t length = no_form;
    std::array<char, 7> bytes{};
  };

  TwoByteFolds() {
    std::array<char, folded_room * 4> folded{};
    for (std::size_t i = 0; i < forms_.size(); ++i) {
      char* const end = fold_slowly(static_cast<utf8proc_int32_t>(first + i), folded.data());
      const auto length = static_cast<std::size_t>(end - folded.data());
      Form& form = forms_[i];
      if (length > form.bytes.size()) continue;  // none is so long, but the slow path would do
      form.length = static_cast<std::uint8_t>(length);
      std::copy(folded.data(), end, form.bytes.begin());
    }
  }

  const Form& of(char32_t code_point) const { return forms_[code_point - first]; }

 private:
  std::array<Form, 0x800 - first> forms_{};
};

const TwoByteFolds& two_byte_folds() {
  static const TwoByteFolds folds;
  return folds;
}

// A character that neither folds nor decomposes and is not a mark (a CJK ideograph, say) is kept
// as it is, which a look at its properties tells faster than folding it. Hangul syllables
// decompose by rule, not by table.
bool folds_to_itself(utf8proc_int32_t code_point) {
  if (code_point >= 0xac00 && code_point <= 0xd7a3) return false;
  const utf8proc_property_t* property = utf8proc_get_property(code_point);
  return property->casefold_seqindex == UINT16_MAX && property->decomp_seqindex == UINT16_MAX &&
         property->category != UTF8PROC_CATEGORY_MN;
}

// Folds the character at `bytes[at]` (not ASCII) to `to`; returns the end of its form and moves
// `at` past it.
char* fold_character(const utf8proc_uint8_t* bytes, std::size_t size, std::size_t& at, char* to,
                     const TwoByteFolds& two_byte) {
  const utf8proc_uint8_t lead = bytes[at];
  if ((lead & 0xe0) == 0xc0 && at + 1 < size && (bytes[at + 1] & 0xc0) == 0x80 && lead >= 0xc2) {
    const auto code_point = static_cast<char32_t>(((lead & 0x1f) << 6) | (bytes[at + 1] & 0x3f));
    at += 2;
    const auto& form = two_byte.of(code_point);
    if (form.length == TwoByteFolds::no_form) {
      return fold_slowly(static_cast<utf8proc_int32_t>(code_point), to);
    }
    std::memcpy(to, form.bytes.data(), form.bytes.size());  // the rest is written over next
    return to + form.length;
  }
  utf8proc_int32_t code_point = 0;
  const auto length =
      utf8proc_iterate(bytes + at, static_cast<utf8proc_ssize_t>(size - at), &code_point);
  if (length <= 0) {
    // Not UTF-8 (texts from servers are checked, so only a caller's own): kept as it is.
    *to++ = static_cast<char>(bytes[at++]);
    return to;
  }
  const std::size_t from = at;
  at += static_cast<std::size_t>(length);
  if (!folds_to_itself(code_point)) return fold_slowly(code_point, to);
  std::memcpy(to, bytes + from, static_cast<std::size_t>(length));
  return to + length;
}

// Room for the folded form of `size` bytes at the start of `buffer`, which only grows: a search
// folds every message into the same buffer.
char* folded_room_for(std::size_t size, std::string& buffer) {
  const std::size_t needed = size * folded_bytes_per_byte + folded_bytes_at_end;
  if (buffer.size() < needed) buffer.resize(std::max(needed, buffer.size() * 2));
  return buffer.data();
}

// Folds `text` to the start of `buffer` and returns how long its form is.
std::size_t fold_into(std::string_view text, std::string& buffer,
                      std::vector<std::uint32_t>* origins) {
  const TwoByteFolds& two_byte = two_byte_folds();
  const auto* bytes = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
  const std::size_t size = text.size();
  char* const start = folded_room_for(size, buffer);
  char* to = start;
  if (origins) origins->clear();
  std::size_t at = 0;
  while (at < size) {
    const std::size_t from = at;
    char* const written = to;
    if (bytes[at] < 0x80) {
      // Most chat text is ASCII: a run of it is folded in one go.
      std::size_t run_end = at;
      while (run_end < size && bytes[run_end] < 0x80)
        ++run_end;
      for (; at < run_end; ++at) {
        const auto byte = bytes[at];
        *to++ = static_cast<char>(byte + (static_cast<unsigned>(byte - 'A') < 26u ? 32 : 0));
      }
      if (origins) {
        for (std::size_t i = from; i < run_end; ++i) {
          origins->push_back(static_cast<std::uint32_t>(i));
        }
      }
      continue;
    }
    to = fold_character(bytes, size, at, to, two_byte);
    if (origins) {
      origins->insert(origins->end(), static_cast<std::size_t>(to - written),
                      static_cast<std::uint32_t>(from));
    }
  }
  if (origins) origins->push_back(static_cast<std::uint32_t>(size));
  return static_cast<std::size_t>(to - start);
}

}  // namespace

void fold_for_search(std::string_view text, std::string& out, std::vector<std::uint32_t>* origins) {
  out.resize(fold_into(text, out, origins));
}

SearchQuery::SearchQuery(std::string_view query) {
  fold_for_search(query, folded_);
}

bool SearchQuery::found_in(std::string_view text, std::string& scratch) const {
  if (folded_.empty()) return false;
  const std::size_t length = fold_into(text, scratch, nullptr);
  return memmem(scratch.data(), length, folded_.data(), folded_.size()) != nullptr;
}

std::vector<MatchRange> SearchQuery::ranges_in(std::string_view text) const {
  std::vector<MatchRange> ranges;
  if (folded_.empty()) return ranges;
  std::string folded;
  std::vector<std::uint32_t> origins;
  fold_for_search(text, folded, &origins);
  std::size_t at = folded.find(folded_);
  while (at != std::string::npos) {
    const std::size_t last = at + folded_.size() - 1;
    // The match ends where a character other than its last one starts: past the rest of a
    // character that folds to several ("ß" to "ss") and past marks that fold to nothing. The next
    // one starts no sooner, so that no character is marked twice.
    std::size_t end = last + 1;
    while (origins[end] == origins[last])
      ++end;
    ranges.push_back({origins[at], origins[end]});
    at = folded.find(folded_, end);
  }
  return ranges;
}

std::string_view searched_text(const types::MessageView& message) {
  if (const auto* text = std::get_if<types::content::Text>(&message.data)) return text->text;
  if (const auto* reply = std::get_if<types::content::Reply>(&message.data)) return reply->text;
  return {};
}

std::vector<SearchHit> search_messages(const types::HeldMessages& messages,
                                       std::span<const std::uint32_t> positions,
                                       const SearchQuery& query, std::size_t limit) {
  std::vector<SearchHit> hits;
  if (query.empty()) return hits;
  std::string scratch;
  for (auto position = positions.rbegin(); position != positions.rend(); ++position) {
    if (hits.size() >= limit) break;
    if (*position >= messages.size()) continue;
    const types::MessageView message = messages[*position];
    const std::string_view text = searched_text(message);
    if (!query.found_in(text, scratch)) continue;
    hits.push_back({message.id, *position, query.ranges_in(text)});
  }
  return hits;
}

bool FoldedTexts::take_in(const types::HeldMessages& messages,
                          std::span<const std::uint32_t> positions, std::size_t budget) {
  while (ends_.size() < positions.size()) {
    if (budget == 0) return false;
    --budget;
    const std::uint32_t position = positions[ends_.size()];
    const std::string_view text =
        position < messages.size() ? searched_text(messages[position]) : std::string_view{};
    const std::size_t length = fold_into(text, scratch_, nullptr);
    folded_.append(scratch_.data(), length);
    ends_.push_back(static_cast<std::uint32_t>(folded_.size()));
  }
  return true;
}

std::vector<std::uint32_t> FoldedTexts::find(const SearchQuery& query, std::size_t limit,
                                             std::size_t& found) const {
  std::vector<std::uint32_t> all;
  found = 0;
  const std::string_view needle = query.folded();
  if (needle.empty()) return all;
  // One pass over all of them, from the oldest: the newest are the last found.
  const char* const start = folded_.data();
  std::size_t at = 0;
  while (at < folded_.size()) {
    const void* hit = memmem(start + at, folded_.size() - at, needle.data(), needle.size());
    if (!hit) break;
    const auto offset = static_cast<std::size_t>(static_cast<const char*>(hit) - start);
    const auto text = static_cast<std::size_t>(
        std::upper_bound(ends_.begin(), ends_.end(), offset) - ends_.begin());
    if (offset + needle.size() > ends_[text]) {
      at = ends_[text];  // runs on into the next text: look again from where that one starts
      continue;
    }
    all.push_back(static_cast<std::uint32_t>(text));
    at = ends_[text];
  }
  found = all.size();
  std::vector<std::uint32_t> newest;
  newest.reserve(std::min(limit, all.size()));
  for (auto text = all.rbegin(); text != all.rend() && newest.size() < limit; ++text) {
    newest.push_back(*text);
  }
  return newest;
}

}  // namespace vesper::app
