#pragma once
// Lines of text as their readers expect them: each run of one script, face and direction shaped
// (by the font: HarfBuzz for the window's faces), lines broken where the scripts allow it
// (line_breaks.hpp) at the width given, and each line's runs put in display order by the
// bidirectional algorithm (bidi.hpp). Texts stay in their logical order; only a laid-out line is
// in display order.
//
// A line is taken as runs of one face, script and direction, split also between blanks and the
// rest, so that its words are shaped (and kept shaped by the font) one by one. Wrapping takes a
// text's words alone (and keeps them laid out): where lines may break inside a word depends on the
// word only, and at the blanks between two words on the characters either side. Latin is measured
// by its characters' own advances there, which costs no more than Dear ImGui's own wrapping did;
// a message that fits its line needs nothing more.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "src/ui/bidi.hpp"
#include "src/ui/shaping_font.hpp"

namespace vesper::ui {

enum class LineDirection : std::uint8_t {
  left_to_right,
  right_to_left,
  own,  // that of the line's first strong character
};

// A part of a text, from the end of the part before it (or the start) up to `end` bytes.
struct TextPart {
  std::uint32_t end = 0;
  Isolation isolation = Isolation::none;
  bool operator==(const TextPart&) const = default;
};

// How a text reads: the direction of its lines and the parts isolated from one another. Bytes not
// in a part read in the line's direction. A part may be cut across lines; each line then keeps
// the direction the whole part takes.
struct ReadingOrder {
  static constexpr std::size_t most_parts = 8;
  static constexpr std::uint32_t to_the_end = UINT32_MAX;

  LineDirection direction = LineDirection::left_to_right;
  std::uint8_t count = 0;
  std::array<TextPart, most_parts> parts{};

  // A label: read left to right, its text isolated in its own direction (the text of a label that
  // starts with Hebrew reads from the right, without moving what stands around the label).
  static ReadingOrder label() { return ReadingOrder{}.then(to_the_end, Isolation::first_strong); }
  // A head read left to right (a message's time and author), then the text in its own direction;
  // without a head, a label.
  static ReadingOrder after_head(std::size_t head) {
    if (head == 0) return label();
    return ReadingOrder{}
        .then(static_cast<std::uint32_t>(head), Isolation::none)
        .then(to_the_end, Isolation::first_strong);
  }
  // A paragraph of its own, read in the direction of its first strong character.
  static ReadingOrder own_paragraph() { return ReadingOrder{LineDirection::own}; }

  // Adds a part up to `end` bytes; parts past the most are joined to the last.
  ReadingOrder then(std::uint32_t end, Isolation isolation) {
    if (count < most_parts) {
      parts[count++] = {end, isolation};
    } else {
      parts[most_parts - 1].end = end;
    }
    return *this;
  }

  // The order of `text`'s bytes `begin` to `end` as a line of their own: a part isolated in its
  // first strong direction that the line cuts keeps the direction of the whole part.
  ReadingOrder slice(std::string_view text, std::size_t begin, std::size_t end) const;
  // The same for a text of `size` bytes held in pieces: `direction_of(from, to)` gives the first
  // strong direction of its bytes `from` to `to`.
  ReadingOrder slice(std::size_t size,
                     const std::function<Direction(std::size_t, std::size_t)>& direction_of,
                     std::size_t begin, std::size_t end) const;

  bool operator==(const ReadingOrder&) const = default;
};

// A word (no blanks in it) laid out alone for wrapping: its clusters, each with its width and
// whether a line may break after it, and the characters at its ends, which decide with their
// neighbours whether a line may break at the blanks around it. Latin (see SimpleText) is measured
// by its characters' own advances; kerning and ligatures only narrow it when it is drawn shaped.
struct WordCell {
  std::uint32_t end = 0;  // bytes from the word's start
  std::int32_t advance = 0;
  BreakAfter after = BreakAfter::never;
};
struct LaidWord {
  std::vector<WordCell> cells;
  char32_t first = 0, last = 0;  // the last cluster's first character
};

// Words laid out alone, by their text, so that a text's words are laid out once for all the texts
// that use them. Two generations: what was not asked for since the last trim goes at the next.
class KeptWords {
 public:
  KeptWords();
  ~KeptWords();
  KeptWords(const KeptWords&) = delete;
  KeptWords& operator=(const KeptWords&) = delete;

  const LaidWord* find(std::string_view word);
  const LaidWord& keep(std::string_view word, LaidWord laid);
  void trim();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A line of a wrapped text, in bytes of the text: its first character, the end of what it shows
// (the blanks where it wrapped are left out) and where the line after it starts.
struct WrappedLine {
  std::uint32_t begin = 0, end = 0, next = 0;
  std::int32_t width = 0;  // 1/64 pixel
};

// Calls visit(line) for each line of `text` from the line that starts at `from` (the text's start,
// or a line start found before), until it returns false. Lines end at line breaks, and where the
// rules allow it as their content reaches `width` (1/64 pixel; 0 or less: only at line breaks); a
// cluster wider than the width still takes a line of its own. A final line break starts an empty
// line only where `empty_last_line` says so.
void for_each_wrapped_line(ShapingFont& font, std::string_view text, const ReadingOrder& order,
                           std::int32_t width, bool empty_last_line, std::size_t from,
                           const std::function<bool(const WrappedLine&)>& visit);

// The width of `text` (no line breaks in it) laid out as one line, in 1/64 pixel.
std::int32_t line_width(ShapingFont& font, std::string_view text, const ReadingOrder& order);

struct PlacedGlyph {
  std::uint32_t id = 0;
  std::uint16_t face = 0;
  bool drawn = true;           // false for a tab or a carriage return: room, and nothing to draw
  bool right_to_left = false;  // the run it belongs to
  std::int32_t x = 0, y = 0;   // from the line's left end at the baseline; y upwards
  std::int32_t pen = 0, advance = 0;
  std::uint32_t cluster = 0, cluster_end = 0;  // the bytes of the line it draws
};

// One line in display order.
struct LaidLine {
  std::vector<PlacedGlyph> glyphs;  // left to right
  std::int32_t width = 0;
  Direction direction = Direction::left_to_right;  // the line's own
};

// The start of `line` of at most `most` bytes, cut between clusters: what is laid out of a line
// too long to show whole (one long unwrapped label, of which only the start is in view).
std::string_view start_of_line(std::string_view line, std::size_t most);

// `text` (no line breaks in it) as one line, in display order.
void lay_out_line(ShapingFont& font, std::string_view text, const ReadingOrder& order,
                  LaidLine& out);

// A grapheme cluster of a laid-out line and where it is drawn, left to right: what a caret stops
// at and a selection covers. A glyph that draws several clusters (a ligature) is shared among them
// in equal parts, in its run's direction.
struct ClusterBox {
  std::uint32_t begin = 0, end = 0;  // bytes of the line
  std::int32_t left = 0, right = 0;
  bool right_to_left = false;
};
std::vector<ClusterBox> cluster_boxes(const LaidLine& line, std::string_view text);

// Where a caret before the byte `offset` of the line stands, from its left end: after the cluster
// before it, on the side that cluster reads towards, which is where a character typed next in its
// direction appears; at the line's start, on the side the line's own direction starts from.
std::int32_t caret_x(const LaidLine& line, const std::vector<ClusterBox>& boxes,
                     std::size_t offset);

// The caret nearest to `x` (from the line's left end): the nearer side of the cluster under it,
// which for a cluster of right-to-left text is its start on the right. 0 for an empty line.
std::size_t caret_at(const std::vector<ClusterBox>& boxes, std::int32_t x);

}  // namespace vesper::ui
