// Sections: runs of a text (decoding, levels, clusters and faces, runs), wrapping (cells, the
// greedy fill, words laid out alone, simple text, paragraphs in windows), one line in display
// order, the boxes of its clusters and the caret.

#include "src/ui/text_lines.hpp"

#include <hb.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <string>
#include <unordered_map>

#include "src/ui/graphemes.hpp"
#include "src/ui/utf8.hpp"

namespace vesper::ui {
namespace {

// Runs are cut at this many characters, so that a text without blanks (a long address, a line of
// ideographs) is shaped, and kept shaped, in pieces.
constexpr std::uint32_t longest_run = 256;
// A paragraph is read this many bytes at a time: a line of a long paragraph is decided by what
// comes soon after it, so a paragraph of a million characters costs what its lines in question
// need, and bounded memory.
constexpr std::size_t first_window = 4096;
constexpr std::int32_t spaces_per_tab = 4;

std::uint32_t script_of(char32_t c) {
  if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? HB_SCRIPT_LATIN : 0;
  static hb_unicode_funcs_t* const unicode = hb_unicode_funcs_get_default();
  const hb_script_t script = hb_unicode_script(unicode, c);
  // Digits, punctuation and marks take the script of the text around them.
  if (script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN) {
    return 0;
  }
  return script;
}

enum class RunKind : std::uint8_t {
  text,
  blank,    // spaces: where lines break, and hang past the width when a line wraps there
  tab,      // four spaces' room
  nothing,  // a carriage return: no room
};

RunKind kind_of(char32_t c) {
  if (c == ' ') return RunKind::blank;
  if (c == '\t') return RunKind::tab;
  if (c == '\r') return RunKind::nothing;
  return RunKind::text;
}

struct Run {
  std::uint32_t begin = 0, end = 0;   // bytes of the text
  std::uint32_t first = 0, last = 0;  // characters of the piece, last excluded
  RunStyle style;
  std::uint8_t level = 0;
  RunKind kind = RunKind::text;
};

// A piece of a text (a line, or a window of a paragraph) decoded and taken as runs.
struct Piece {
  std::vector<char32_t> characters;
  std::vector<std::uint32_t> offsets;  // of each character in the text, then the piece's end
  std::vector<std::uint8_t> levels;    // one per character; empty: all read left to right
  Direction direction = Direction::left_to_right;
  std::vector<Run> runs;
};

bool needs_bidi(std::string_view piece, const ReadingOrder& order) {
  if (order.direction == LineDirection::right_to_left) return true;
  for (std::size_t i = 0; i < order.count; ++i) {
    if (order.parts[i].isolation == Isolation::right_to_left) return true;
  }
  return needs_reordering(piece);
}

bool all_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The runs of a text of ASCII only that reads left to right, straight from its bytes: every
// character a cluster of its own, in the face the font gives it.
void ascii_runs(ShapingFont& font, std::string_view text, std::size_t begin, std::size_t end,
                std::vector<Run>& runs) {
  const auto& faces = font.ascii_faces();
  Run current;
  bool open = false;
  for (std::size_t i = begin; i < end; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const RunKind kind = kind_of(c);
    const std::uint16_t face = faces[c];
    const std::uint32_t script = script_of(c);
    const auto at = static_cast<std::uint32_t>(i);
    const bool joins = open && kind == current.kind &&
                       (kind == RunKind::text || kind == RunKind::blank) &&
                       face == current.style.face && at - current.begin < longest_run;
    if (joins) {
      current.end = at + 1;
      current.last = at + 1 - static_cast<std::uint32_t>(begin);
      if (current.style.script == 0) current.style.script = script;
      continue;
    }
    if (open) runs.push_back(current);
    const auto index = static_cast<std::uint32_t>(i - begin);
    current = Run{at, at + 1, index, index + 1, RunStyle{face, false, script}, 0, kind};
    open = true;
  }
  if (open) runs.push_back(current);
}

// The isolated spans of `order` (for the piece's bytes) in characters of the piece.
std::vector<IsolatedSpan> spans_of(const ReadingOrder& order, const Piece& piece,
                                   std::uint32_t base) {
  std::vector<IsolatedSpan> spans;
  const std::uint32_t length = piece.offsets.back() - base;
  const auto character_at = [&](std::uint32_t byte) {
    return static_cast<std::size_t>(std::lower_bound(piece.offsets.begin(), piece.offsets.end() - 1,
                                                     base + std::min(byte, length)) -
                                    piece.offsets.begin());
  };
  std::uint32_t start = 0;
  for (std::size_t i = 0; i < order.count; ++i) {
    const std::uint32_t end = order.parts[i].end;
    spans.push_back(
        {character_at(start), character_at(std::max(start, end)), order.parts[i].isolation});
    start = std::max(start, end);
    if (end == ReadingOrder::to_the_end) break;
  }
  return spans;
}

// The runs of the text's bytes `begin` to `end`, with `order` read for those bytes alone.
void take_runs(ShapingFont& font, std::string_view text, std::size_t begin, std::size_t end,
               const ReadingOrder& order, Piece& piece) {
  const std::string_view bytes = text.substr(begin, end - begin);
  const bool bidi = needs_bidi(bytes, order);
  piece.runs.clear();
  piece.levels.clear();
  piece.direction = order.direction == LineDirection::right_to_left ? Direction::right_to_left
                                                                    : Direction::left_to_right;
  piece.characters.clear();
  piece.offsets.clear();
  const bool ascii = all_ascii(bytes);
  for (std::size_t at = begin; at < end;) {
    piece.offsets.push_back(static_cast<std::uint32_t>(at));
    piece.characters.push_back(next_character(text, at));
  }
  piece.offsets.push_back(static_cast<std::uint32_t>(end));
  if (!bidi && ascii) {
    ascii_runs(font, text, begin, end, piece.runs);
    return;
  }
  const std::size_t count = piece.characters.size();
  if (bidi) {
    const std::vector<IsolatedSpan> spans =
        spans_of(order, piece, static_cast<std::uint32_t>(begin));
    std::optional<Direction> direction;
    if (order.direction != LineDirection::own) direction = piece.direction;
    LineLevels resolved = line_levels(piece.characters, spans, direction);
    piece.levels = std::move(resolved.levels);
    piece.direction = resolved.direction;
  }
  const auto& ascii_faces = font.ascii_faces();
  GraphemeBreaks clusters;
  Run current;
  bool open = false;
  for (std::size_t first = 0; first < count;) {
    clusters.starts_cluster(piece.characters[first]);
    std::size_t last = first + 1;
    while (last < count && !clusters.starts_cluster(piece.characters[last]))
      ++last;
    // `last` started the next cluster: it is fed again as the next cluster's first.
    clusters = GraphemeBreaks{};
    const std::span<const char32_t> cluster(piece.characters.data() + first, last - first);
    const char32_t lead = cluster[0];
    const RunKind kind = cluster.size() == 1 ? kind_of(lead) : RunKind::text;
    const std::uint16_t face =
        cluster.size() == 1 && lead < 0x80 ? ascii_faces[lead] : font.face_for(cluster);
    const std::uint8_t level = piece.levels.empty() ? 0 : piece.levels[first];
    std::uint32_t script = 0;
    for (const char32_t c : cluster) {
      if ((script = script_of(c)) != 0) break;
    }
    const bool joins =
        open && kind == current.kind && (kind == RunKind::text || kind == RunKind::blank) &&
        face == current.style.face && level == current.level &&
        (script == 0 || current.style.script == 0 || script == current.style.script) &&
        last - current.first <= longest_run;
    if (joins) {
      current.end = piece.offsets[last];
      current.last = static_cast<std::uint32_t>(last);
      if (current.style.script == 0) current.style.script = script;
    } else {
      if (open) piece.runs.push_back(current);
      current = Run{piece.offsets[first],
                    piece.offsets[last],
                    static_cast<std::uint32_t>(first),
                    static_cast<std::uint32_t>(last),
                    RunStyle{face, (level & 1) != 0, script},
                    level,
                    kind};
      open = true;
    }
    first = last;
  }
  if (open) piece.runs.push_back(current);
}

// The run as the font shapes it; tabs and carriage returns are room only.
const ShapedRun* shaped(ShapingFont& font, std::string_view text, const Run& run) {
  if (run.kind == RunKind::tab || run.kind == RunKind::nothing) return nullptr;
  return &font.shape(text.substr(run.begin, run.end - run.begin), run.style);
}

std::int32_t advance_of(ShapingFont& font, std::string_view text, const Run& run) {
  if (run.kind == RunKind::tab) return spaces_per_tab * font.space_advance();
  if (run.kind == RunKind::nothing) return 0;
  return shaped(font, text, run)->advance;
}

// ---------------------------------------------------------------------------------------------
// Wrapping

// A cluster as the font shaped it (a ligature may join several), in logical order.
struct Cell {
  std::uint32_t begin = 0, end = 0;
  std::int32_t advance = 0;
  bool blank = false;
  BreakAfter after = BreakAfter::never;
  // A word of simple text with no place to break inside it, taken as one cell; cut by its
  // characters where a line has no other place to end.
  bool whole_word = false;
};

// The cells of the piece's runs, each with the break allowed after its last character.
void cells_of(ShapingFont& font, std::string_view text, const Piece& piece,
              const std::vector<BreakAfter>& breaks, std::vector<Cell>& cells) {
  cells.clear();
  std::vector<std::pair<std::uint32_t, std::int32_t>> clusters;
  for (const Run& run : piece.runs) {
    const bool blank = run.kind != RunKind::text;
    const std::size_t first_cell = cells.size();
    if (const ShapedRun* shape = shaped(font, text, run)) {
      clusters.clear();
      for (const ShapedGlyph& glyph : shape->glyphs)
        clusters.emplace_back(glyph.cluster, glyph.advance);
      std::sort(clusters.begin(), clusters.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });
      for (const auto& [cluster, advance] : clusters) {
        if (cells.size() > first_cell && cells.back().begin == run.begin + cluster) {
          cells.back().advance += advance;
        } else {
          cells.push_back({run.begin + cluster, 0, advance, blank, BreakAfter::never});
        }
      }
      if (cells.size() == first_cell) cells.push_back({run.begin, 0, 0, blank, BreakAfter::never});
      cells[first_cell].begin = run.begin;  // marks before a run's first glyph belong to it
    } else {
      cells.push_back({run.begin, 0, advance_of(font, text, run), blank, BreakAfter::never});
    }
    for (std::size_t i = first_cell; i < cells.size(); ++i) {
      cells[i].end = i + 1 < cells.size() ? cells[i + 1].begin : run.end;
    }
  }
  // A cell's break is that after its last character.
  std::size_t character = 0;
  for (Cell& cell : cells) {
    while (character + 1 < piece.characters.size() && piece.offsets[character + 1] < cell.end)
      ++character;
    cell.after = breaks[character];
  }
}

// Greedy filling of lines from the cells: a line takes cells while its content (its blanks at the
// end left out) fits, and ends at the last place a break was allowed; with none, before the cell
// that does not fit, so that a long word is cut rather than running on.
std::vector<WrappedLine> fill_lines(std::vector<Cell>& cells, std::int32_t width,
                                    std::uint32_t piece_begin, std::uint32_t piece_end,
                                    std::string_view text = {},
                                    const SimpleText* simple = nullptr) {
  // A word taken whole that does not fit where a line must be cut in it (the line has no other
  // place to end) is split: as many of its characters as fit stay on the line, at least one.
  const auto cut = [&](std::size_t k, std::int32_t room, bool alone) {
    const Cell whole = cells[k];
    std::int32_t used = 0;
    std::size_t at = whole.begin;
    while (at < whole.end) {
      std::size_t next = at;
      const std::int32_t advance = simple->advances[next_character(text, next)];
      if (used + advance > room && !(alone && at == whole.begin)) break;
      used += advance;
      at = next;
    }
    if (at == whole.begin || at == whole.end) return;
    Cell& head = cells[k];
    head.end = static_cast<std::uint32_t>(at);
    head.advance = used;
    Cell rest = whole;
    rest.begin = head.end;
    rest.advance = whole.advance - used;
    cells.insert(cells.begin() + static_cast<std::ptrdiff_t>(k) + 1, rest);
  };
  std::vector<WrappedLine> lines;
  std::size_t k = 0;
  while (k < cells.size() || lines.empty()) {
    WrappedLine line{k < cells.size() ? cells[k].begin : piece_begin, 0, 0, 0};
    std::uint32_t content_end = line.begin;
    std::int32_t content = 0, blanks = 0;
    bool has_content = false;
    std::optional<std::size_t> break_cell;
    WrappedLine at_break;
    bool ended = false;
    for (; k < cells.size(); ++k) {
      if (width > 0 && cells[k].whole_word && !(has_content && break_cell)) {
        const std::int32_t room = width - (has_content ? content : 0) - blanks;
        if (cells[k].advance > room) cut(k, room, !has_content);
      }
      const Cell& cell = cells[k];
      if (cell.blank) {
        blanks += cell.advance;
      } else {
        if (width > 0 && has_content && content + blanks + cell.advance > width) {
          std::size_t next = k;
          if (break_cell) {
            line = at_break;
            next = *break_cell + 1;
          } else {
            line.end = content_end;
            line.width = content;
          }
          while (next < cells.size() && cells[next].blank)
            ++next;
          line.next = next < cells.size() ? cells[next].begin : piece_end;
          lines.push_back(line);
          k = next;
          ended = true;
          break;
        }
        content += blanks + cell.advance;
        blanks = 0;
        content_end = cell.end;
        has_content = true;
      }
      if (cell.after == BreakAfter::must && k + 1 < cells.size()) {
        line.end = cell.end;
        line.width = content + blanks;
        line.next = cell.end;
        lines.push_back(line);
        ++k;
        ended = true;
        break;
      }
      if (cell.after == BreakAfter::allowed && has_content) {
        break_cell = k;
        at_break = line;
        at_break.end = content_end;
        at_break.width = content;
      }
    }
    if (!ended) {
      line.end = piece_end;
      line.width = content + blanks;
      line.next = piece_end;
      lines.push_back(line);
      break;
    }
  }
  return lines;
}

// ---------------------------------------------------------------------------------------------
// Simple text (see SimpleText): Latin in one face, read left to right

struct Word {
  std::size_t begin = 0, end = 0;
  bool blank = false;
  std::uint32_t script = 0;
};

// The words of simple text: stretches of blanks, or of other characters, each no longer than a run
// (as take_runs would cut the text into runs); false when a character is not simple.
template <class Visit>
bool for_each_word(const SimpleText& simple, std::string_view text, std::size_t begin,
                   std::size_t end, Visit visit) {
  for (std::size_t i = begin; i < end;) {
    Word word{i, i, text[i] == ' ', 0};
    for (std::uint32_t count = 0; i < end && count < longest_run; ++count) {
      std::size_t next = i;
      const char32_t c = next_character(text, next);
      if (c >= SimpleText::end || simple.advances[c] == 0) return false;
      if ((c == ' ') != word.blank) break;
      if (word.script == 0) word.script = script_of(c);
      i = next;
    }
    word.end = i;
    visit(word);
  }
  return true;
}

// The width of simple text from its characters' own advances, unshaped; absent when it is not
// simple. `content` leaves out the blanks at its end. Kerning and ligatures narrow Latin text, so
// with a blank's width to spare a text within the width by this sum fits it shaped too. Once its
// content is past `limit`, the sum stops there (it can only grow).
std::optional<std::int32_t> unshaped_width(const SimpleText& simple, std::string_view text,
                                           std::size_t begin, std::size_t end, std::int32_t limit,
                                           std::int32_t& content) {
  std::int32_t total = 0;
  for (std::size_t i = begin; i < end;) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const char32_t c = byte < 0x80 ? (++i, byte) : next_character(text, i);
    if (c >= SimpleText::end || simple.advances[c] == 0) return std::nullopt;
    total += simple.advances[c];
    if (total > limit && c != ' ') {
      content = total;
      return total;
    }
  }
  std::size_t blanks = 0;
  while (blanks < end - begin && text[end - 1 - blanks] == ' ')
    ++blanks;
  content = total - static_cast<std::int32_t>(blanks) * simple.advances[' '];
  return total;
}

// The width of simple text as one line, from the words the font keeps shaped.
std::optional<std::int32_t> words_width(ShapingFont& font, const SimpleText& simple,
                                        std::string_view text) {
  std::int32_t total = 0;
  const bool simple_text = for_each_word(simple, text, 0, text.size(), [&](const Word& word) {
    total += font.shape(text.substr(word.begin, word.end - word.begin),
                        RunStyle{simple.face, false, word.script})
                 .advance;
  });
  if (!simple_text) return std::nullopt;
  return total;
}

// Whether a line can never break beside this character inside a word: letters, digits, and the
// signs that hold them together (".,:;" between digits or words, quotes). A word of these only has
// no place to break (UAX #14's rules 13, 19, 23, 25, 28 and 29); others ask the rules.
bool holds_word_together(char32_t c) {
  if (c < 0x80) {
    return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '.' ||
           c == ',' || c == ':' || c == ';' || c == '\'' || c == '"';
  }
  // Latin letters, the multiplication and division signs aside.
  return c >= 0xC0 && c < SimpleText::end && c != 0xD7 && c != 0xF7;
}

// A word of simple text from its characters' own advances.
bool lay_out_simple_word(ShapingFont& font, const SimpleText& simple, std::string_view word,
                         LaidWord& laid) {
  std::vector<char32_t> characters;
  bool held_together = true;
  for (std::size_t at = 0; at < word.size();) {
    const char32_t c = next_character(word, at);
    if (c >= SimpleText::end || simple.advances[c] == 0) return false;
    characters.push_back(c);
    held_together = held_together && holds_word_together(c);
    laid.cells.push_back({static_cast<std::uint32_t>(at), simple.advances[c], BreakAfter::never});
  }
  if (!held_together) {
    std::vector<BreakAfter> after(characters.size());
    font.line_breaks().find(characters, after);
    for (std::size_t i = 0; i + 1 < characters.size(); ++i)
      laid.cells[i].after = after[i];
  }
  laid.first = characters.front();
  laid.last = characters.back();
  return true;
}

// Any other word, taken apart into runs and shaped, its breaks found for the word alone: a word is
// bounded by blanks, which the rules look back over only to the character before them.
LaidWord lay_out_word(ShapingFont& font, std::string_view word) {
  LaidWord laid;
  if (const SimpleText* simple = font.simple_text()) {
    if (lay_out_simple_word(font, *simple, word, laid)) return laid;
    laid = {};
  }
  Piece piece;
  take_runs(font, word, 0, word.size(), ReadingOrder{}, piece);
  std::vector<BreakAfter> breaks(piece.characters.size(), BreakAfter::never);
  font.line_breaks().find(piece.characters, breaks);
  std::vector<Cell> cells;
  cells_of(font, word, piece, breaks, cells);
  for (const Cell& cell : cells)
    laid.cells.push_back({cell.end, cell.advance, cell.after});
  if (!laid.cells.empty()) laid.cells.back().after = BreakAfter::never;
  laid.first = piece.characters.front();
  std::size_t last_start = cells.empty() ? 0 : cells.back().begin;
  laid.last = next_character(word, last_start);
  return laid;
}

// Words longer than this are laid out each time rather than kept.
constexpr std::size_t longest_kept_word = 1024;

const LaidWord& word_of(ShapingFont& font, std::string_view word, LaidWord& scratch) {
  if (word.size() > longest_kept_word) return scratch = lay_out_word(font, word);
  KeptWords& kept = font.kept_words();
  if (const LaidWord* known = kept.find(word)) return *known;
  return kept.keep(word, lay_out_word(font, word));
}

// A word of simple text from `begin` to the next blank (or `end`) that no line may break inside:
// letters, digits and the signs that hold them together, after any opening brackets and before any
// closing ones, "?" or "!" (UAX #14's rules 13, 14, 19, 23, 25, 28 and 29 allow no break among
// these). Taken as one cell of the sum of its characters' advances; false for another word.
bool whole_word_cell(const SimpleText& simple, std::string_view text, std::size_t begin,
                     std::size_t end, std::size_t& word_end, std::vector<Cell>& cells,
                     char32_t& first, char32_t& last) {
  enum class Part { opening, held, closing } part = Part::opening;
  std::int32_t total = 0;
  std::size_t at = begin;
  while (at < end && text[at] != ' ') {
    const auto byte = static_cast<unsigned char>(text[at]);
    const char32_t c = byte < 0x80 ? (++at, byte) : next_character(text, at);
    if (c >= SimpleText::end || simple.advances[c] == 0) return false;
    const bool opens = c == '(' || c == '[' || c == '{';
    if (opens && part == Part::opening) {
    } else if (part != Part::closing && holds_word_together(c)) {
      part = Part::held;
    } else if (c == ')' || c == ']' || c == '}' || c == '?' || c == '!') {
      part = Part::closing;
    } else {
      return false;
    }
    if (total == 0) first = c;
    last = c;
    total += simple.advances[c];
  }
  word_end = at;
  cells.push_back({static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(at), total, false,
                   BreakAfter::never, true});
  return true;
}

// The cells of a text from its words laid out alone (and kept), the break after each stretch of
// blanks decided by the characters on either side of it: the text is neither taken apart into runs
// nor broken whole. Where lines break does not depend on direction; a word's width read in its own
// direction is what it takes in the line too, near enough (the line itself is laid out in display
// order when it is drawn).
void word_cells(ShapingFont& font, std::string_view text, std::size_t begin, std::size_t end,
                std::vector<Cell>& cells) {
  cells.clear();
  cells.reserve((end - begin) / 3 + 4);  // about a word and a blank for each six bytes
  const SimpleText* simple = font.simple_text();
  const std::int32_t blank =
      simple && simple->advances[' '] != 0 ? simple->advances[' '] : font.space_advance();
  constexpr std::size_t none = SIZE_MAX;
  char32_t before = 0;            // the last cluster's character of the word before, if any
  std::size_t last_blank = none;  // the cell of the blanks waiting for the next word
  LaidWord scratch;
  for (std::size_t i = begin; i < end;) {
    if (text[i] == ' ') {
      for (; i < end && text[i] == ' '; ++i) {
        const auto at = static_cast<std::uint32_t>(i);
        cells.push_back({at, at + 1, blank, true, BreakAfter::never});
      }
      last_blank = cells.size() - 1;
      // Blanks with nothing before them, or at the end: whatever the rules say does not matter.
      if (before == 0) cells.back().after = BreakAfter::allowed;
      continue;
    }
    const std::size_t start = i;
    char32_t first = 0, last = 0;
    const std::size_t first_cell = cells.size();
    if (!simple || !whole_word_cell(*simple, text, start, end, i, cells, first, last)) {
      const void* blank_after = std::memchr(text.data() + start, ' ', end - start);
      i = blank_after
              ? static_cast<std::size_t>(static_cast<const char*>(blank_after) - text.data())
              : end;
      const LaidWord& word = word_of(font, text.substr(start, i - start), scratch);
      std::uint32_t from = static_cast<std::uint32_t>(start);
      for (const WordCell& cell : word.cells) {
        const auto to = static_cast<std::uint32_t>(start) + cell.end;
        cells.push_back({from, to, cell.advance, false, cell.after});
        from = to;
      }
      first = word.first;
      last = word.last;
    }
    if (last_blank != none && before != 0 && cells.size() > first_cell) {
      cells[last_blank].after = font.line_breaks().after_blanks(before, first);
    }
    last_blank = none;
    before = last;
  }
}

}  // namespace

struct KeptWords::State {
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view word) const {
      return std::hash<std::string_view>{}(word);
    }
  };
  std::unordered_map<std::string, LaidWord, Hash, std::equal_to<>> now, before;
};

KeptWords::KeptWords() : state_(std::make_unique<State>()) {}
KeptWords::~KeptWords() = default;

const LaidWord* KeptWords::find(std::string_view word) {
  State& s = *state_;
  if (const auto known = s.now.find(word); known != s.now.end()) return &known->second;
  if (const auto earlier = s.before.find(word); earlier != s.before.end()) {
    return &s.now.insert(s.before.extract(earlier)).position->second;
  }
  return nullptr;
}

const LaidWord& KeptWords::keep(std::string_view word, LaidWord laid) {
  return state_->now.emplace(std::string(word), std::move(laid)).first->second;
}

void KeptWords::trim() {
  // Enough for the words of a long history.
  constexpr std::size_t most_kept = 65'536;
  State& s = *state_;
  if (s.now.size() < most_kept) return;
  s.before = std::move(s.now);
  s.now.clear();
}

namespace {

// Where the text's bytes from `at` on stop being inside a character, looking back from `limit`.
std::size_t character_boundary(std::string_view text, std::size_t limit, std::size_t at) {
  while (limit < text.size() && limit > at &&
         (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80)
    --limit;
  return limit;
}

// The lines of the paragraph from the line start `from`; false once visit has said to stop.
// `paragraph_end` learns where the paragraph ends.
bool wrap_paragraph(ShapingFont& font, std::string_view text, const ReadingOrder& order,
                    std::int32_t width, std::size_t from, std::size_t& paragraph_end,
                    const std::function<bool(const WrappedLine&)>& visit) {
  std::size_t at = from;
  for (std::size_t window = first_window;;) {
    const std::size_t limit = character_boundary(text, std::min(text.size(), at + window), at);
    const void* found = std::memchr(text.data() + at, '\n', limit - at);
    const std::size_t end =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - text.data()) : limit;
    const bool final = found || limit == text.size();
    if (final || width <= 0) {
      if (!final) {
        // Unwrapped, a paragraph is one line however long: its end is all that is needed first.
        const void* line_break = std::memchr(text.data() + limit, '\n', text.size() - limit);
        paragraph_end =
            line_break
                ? static_cast<std::size_t>(static_cast<const char*>(line_break) - text.data())
                : text.size();
      } else {
        paragraph_end = end;
      }
    }
    if (width <= 0) {
      WrappedLine line{static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(paragraph_end),
                       static_cast<std::uint32_t>(paragraph_end), 0};
      for (std::size_t piece = at; piece < paragraph_end;) {
        const std::size_t piece_end =
            character_boundary(text, std::min(paragraph_end, piece + first_window), piece);
        line.width += line_width(font, text.substr(0, piece_end).substr(piece),
                                 order.slice(text, piece, piece_end));
        piece = piece_end;
      }
      return visit(line);
    }
    // Most messages take one line: for Latin that fits it, no more is needed than its width.
    const SimpleText* simple = font.simple_text();
    std::int32_t content = 0;
    const std::int32_t room = width - font.space_advance();
    const auto unshaped =
        simple && final ? unshaped_width(*simple, text, at, end, room, content) : std::nullopt;
    if (unshaped && content <= room) {
      return visit({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end),
                    static_cast<std::uint32_t>(end), *unshaped});
    }
    std::vector<Cell> cells;
    word_cells(font, text, at, end, cells);
    const std::vector<WrappedLine> lines =
        fill_lines(cells, width, static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(end),
                   text, simple);
    if (final) {
      for (const WrappedLine& line : lines) {
        if (!visit(line)) return false;
      }
      return true;
    }
    // The last line may still take what comes after the window; those before it are settled.
    if (lines.size() < 2) {
      window *= 2;
      continue;
    }
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
      if (!visit(lines[i])) return false;
    }
    at = lines.back().begin;
  }
}

}  // namespace

ReadingOrder ReadingOrder::slice(std::string_view text, std::size_t begin, std::size_t end) const {
  return slice(
      text.size(),
      [&](std::size_t from, std::size_t to) {
        return first_strong_direction(text.substr(from, to - from));
      },
      begin, end);
}

ReadingOrder ReadingOrder::slice(
    std::size_t size, const std::function<Direction(std::size_t, std::size_t)>& direction_of,
    std::size_t begin, std::size_t end) const {
  ReadingOrder sliced;
  sliced.direction = direction;
  std::size_t start = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t part_end = std::min<std::size_t>(parts[i].end, size);
    const std::size_t part_start = std::min(start, part_end);
    start = part_end;
    if (part_end <= begin || part_start >= end) continue;
    Isolation isolation = parts[i].isolation;
    if (isolation == Isolation::first_strong && (part_start < begin || part_end > end)) {
      isolation = direction_of(part_start, part_end) == Direction::right_to_left
                      ? Isolation::right_to_left
                      : Isolation::left_to_right;
    }
    sliced = sliced.then(static_cast<std::uint32_t>(std::min(part_end, end) - begin), isolation);
  }
  return sliced;
}

void for_each_wrapped_line(ShapingFont& font, std::string_view text, const ReadingOrder& order,
                           std::int32_t width, bool empty_last_line, std::size_t from,
                           const std::function<bool(const WrappedLine&)>& visit) {
  for (std::size_t at = from;;) {
    std::size_t paragraph_end = text.size();
    if (!wrap_paragraph(font, text, order, width, at, paragraph_end, visit)) return;
    if (paragraph_end >= text.size()) return;
    at = paragraph_end + 1;
    if (at == text.size()) {
      if (empty_last_line) {
        const auto end = static_cast<std::uint32_t>(at);
        visit({end, end, end, 0});
      }
      return;
    }
  }
}

std::int32_t line_width(ShapingFont& font, std::string_view text, const ReadingOrder& order) {
  if (const SimpleText* simple = needs_bidi(text, order) ? nullptr : font.simple_text()) {
    if (const auto total = words_width(font, *simple, text)) return *total;
  }
  Piece piece;
  take_runs(font, text, 0, text.size(), order, piece);
  std::int32_t width = 0;
  for (const Run& run : piece.runs)
    width += advance_of(font, text, run);
  return width;
}

// ---------------------------------------------------------------------------------------------
// One line in display order

std::string_view start_of_line(std::string_view line, std::size_t most) {
  if (line.size() <= most) return line;
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80)
    --cut;
  // The last cluster boundary at or before the cut.
  const std::size_t before = previous_grapheme_boundary(line, cut);
  const std::size_t after = next_grapheme_boundary(line, before);
  return line.substr(0, after <= cut ? after : before);
}

void lay_out_line(ShapingFont& font, std::string_view text, const ReadingOrder& order,
                  LaidLine& out) {
  out.glyphs.clear();
  out.width = 0;
  Piece piece;
  take_runs(font, text, 0, text.size(), order, piece);
  out.direction = piece.direction;
  // Rule L2: from the highest level down to the lowest odd one, every stretch of runs at that
  // level or above is reversed.
  std::vector<std::size_t> shown(piece.runs.size());
  std::iota(shown.begin(), shown.end(), std::size_t{0});
  std::uint8_t highest = 0, lowest_odd = 255;
  for (const Run& run : piece.runs) {
    highest = std::max(highest, run.level);
    if (run.level & 1) lowest_odd = std::min(lowest_odd, run.level);
  }
  for (std::uint8_t level = highest; level >= lowest_odd && level > 0; --level) {
    for (std::size_t i = 0; i < shown.size();) {
      if (piece.runs[shown[i]].level < level) {
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < shown.size() && piece.runs[shown[j]].level >= level)
        ++j;
      std::reverse(shown.begin() + static_cast<std::ptrdiff_t>(i),
                   shown.begin() + static_cast<std::ptrdiff_t>(j));
      i = j;
    }
  }
  std::int32_t pen = 0;
  std::vector<std::uint32_t> starts;
  for (const std::size_t index : shown) {
    const Run& run = piece.runs[index];
    const ShapedRun* shape = shaped(font, text, run);
    if (!shape) {
      const std::int32_t advance = advance_of(font, text, run);
      out.glyphs.push_back({0, run.style.face, false, run.style.right_to_left, pen, 0, pen, advance,
                            run.begin, run.end});
      pen += advance;
      continue;
    }
    // Where each cluster's bytes end: at the next cluster of the run, or the run's end.
    starts.clear();
    for (const ShapedGlyph& glyph : shape->glyphs)
      starts.push_back(glyph.cluster);
    std::sort(starts.begin(), starts.end());
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (const ShapedGlyph& glyph : shape->glyphs) {
      const auto next = std::upper_bound(starts.begin(), starts.end(), glyph.cluster);
      const std::uint32_t cluster_end = next == starts.end() ? run.end : run.begin + *next;
      out.glyphs.push_back({glyph.id, run.style.face, true, run.style.right_to_left,
                            pen + glyph.x_offset, glyph.y_offset, pen, glyph.advance,
                            run.begin + glyph.cluster, cluster_end});
      pen += glyph.advance;
    }
  }
  out.width = pen;
}

// ---------------------------------------------------------------------------------------------
// The boxes of a line's clusters

std::vector<ClusterBox> cluster_boxes(const LaidLine& line, std::string_view text) {
  std::vector<ClusterBox> boxes;
  for (std::size_t i = 0; i < line.glyphs.size();) {
    const PlacedGlyph& first = line.glyphs[i];
    std::int32_t right = first.pen + first.advance;
    std::size_t j = i + 1;
    while (j < line.glyphs.size() && line.glyphs[j].cluster == first.cluster &&
           line.glyphs[j].cluster_end == first.cluster_end) {
      right = line.glyphs[j].pen + line.glyphs[j].advance;
      ++j;
    }
    // The grapheme clusters the glyphs draw, sharing their width.
    std::vector<std::uint32_t> bounds{first.cluster};
    const std::string_view drawn = text.substr(0, first.cluster_end);
    for (std::size_t at = first.cluster; at < first.cluster_end;) {
      at = next_grapheme_boundary(drawn, at);
      bounds.push_back(static_cast<std::uint32_t>(at));
    }
    const std::size_t parts = bounds.size() - 1;
    const std::int32_t left = first.pen;
    for (std::size_t k = 0; k < parts; ++k) {
      // In a right-to-left run the first cluster is the rightmost.
      const std::size_t place = first.right_to_left ? parts - 1 - k : k;
      const auto share = [&](std::size_t n) {
        return left + static_cast<std::int32_t>(
                          (static_cast<std::int64_t>(right - left) * static_cast<std::int64_t>(n)) /
                          static_cast<std::int64_t>(parts));
      };
      boxes.push_back(
          {bounds[k], bounds[k + 1], share(place), share(place + 1), first.right_to_left});
    }
    i = j;
  }
  std::sort(boxes.begin(), boxes.end(), [](const ClusterBox& a, const ClusterBox& b) {
    return a.left < b.left || (a.left == b.left && a.right < b.right);
  });
  return boxes;
}

std::int32_t caret_x(const LaidLine& line, const std::vector<ClusterBox>& boxes,
                     std::size_t offset) {
  if (offset > 0) {
    for (const ClusterBox& box : boxes) {
      if (box.end == offset) return box.right_to_left ? box.left : box.right;
    }
  }
  return line.direction == Direction::right_to_left ? line.width : 0;
}

std::size_t caret_at(const std::vector<ClusterBox>& boxes, std::int32_t x) {
  if (boxes.empty()) return 0;
  const ClusterBox* under = &boxes.front();
  for (const ClusterBox& box : boxes) {
    if (x >= box.left) under = &box;
  }
  const bool right_half = 2 * x >= under->left + under->right;
  return right_half != under->right_to_left ? under->end : under->begin;
}

}  // namespace vesper::ui
