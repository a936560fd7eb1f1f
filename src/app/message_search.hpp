#pragma once
// Finding text among a room's held messages as a reader expects: without regard to case, in any
// script, and with accents and other nonspacing marks left out, so that "cafe" finds "Café" and
// "CAFÉ" however the accent was typed. Nothing here leaves the client.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/src/types/records.hpp"
#include "src/types/held_messages.hpp"

namespace vesper::app {

// Bytes [begin, end) of a message's text.
struct MatchRange {
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool operator==(const MatchRange&) const = default;
};

struct SearchHit {
  std::int64_t message_id = 0;
  std::uint32_t position = 0;      // in the server's messages
  std::vector<MatchRange> ranges;  // every match in its text, in order, none overlapping
};

// Writes into `out` the form texts are compared in: each character case-folded and canonically
// decomposed (Unicode's full case folding and canonical decompositions, from utf8proc's tables),
// with nonspacing marks (general category Mn) left out. Spacing marks stay: in the scripts that
// have them they are vowels, not accents. With `origins`, it also gets for each byte of `out` where
// the character it came from starts in `text`, and one more entry holding `text.size()`.
void fold_for_search(std::string_view text, std::string& out,
                     std::vector<std::uint32_t>* origins = nullptr);

// A query folded once, to be looked for in many texts.
class SearchQuery {
 public:
  explicit SearchQuery(std::string_view query);

  // Nothing to look for: the query was empty or only marks.
  bool empty() const { return folded_.empty(); }
  std::string_view folded() const { return folded_; }

  // Whether `text` holds the query; `scratch` is room for its folded form.
  bool found_in(std::string_view text, std::string& scratch) const;

  // Every match in `text`, in order: each runs from the start of the character its first folded
  // byte came from to the end of the character of its last, with the marks that follow it.
  std::vector<MatchRange> ranges_in(std::string_view text) const;

 private:
  std::string folded_;
};

// The text a message is searched by: a text's or a reply's; empty for the others.
std::string_view searched_text(const types::MessageView& message);

// The messages at `positions` (in stored order) whose text holds the query, newest first, at most
// `limit` of them.
std::vector<SearchHit> search_messages(const types::HeldMessages& messages,
                                       std::span<const std::uint32_t> positions,
                                       const SearchQuery& query, std::size_t limit);

// A room's texts folded once, for a search window that looks for each query as it is typed: a
// query then only reads them. Texts are taken in a part at a time, as they arrive.
class FoldedTexts {
 public:
  // Folds the texts at `positions` from the first not taken in yet, at most `budget` of them;
  // false while some are left.
  bool take_in(const types::HeldMessages& messages, std::span<const std::uint32_t> positions,
               std::size_t budget);

  // How many texts are taken in: those at the first this many positions.
  std::size_t size() const { return ends_.size(); }

  // The texts that hold the query, as indices into the positions, newest first, at most `limit`
  // of them; `found` gets how many there are in all.
  std::vector<std::uint32_t> find(const SearchQuery& query, std::size_t limit,
                                  std::size_t& found) const;

  // Bytes held, for the memory it costs.
  std::size_t bytes() const {
    return folded_.capacity() + ends_.capacity() * sizeof(std::uint32_t);
  }

 private:
  std::string folded_;               // the folded texts, one after another
  std::vector<std::uint32_t> ends_;  // where each ends in `folded_`
  std::string scratch_;
};

}  // namespace vesper::app
