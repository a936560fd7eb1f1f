#include "src/ui/bidi.hpp"

#include <fribidi.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "src/ui/utf8.hpp"

namespace vesper::ui {
namespace {

constexpr char32_t left_to_right_isolate = 0x2066;
constexpr char32_t right_to_left_isolate = 0x2067;
constexpr char32_t first_strong_isolate = 0x2068;
constexpr char32_t pop_directional_isolate = 0x2069;
constexpr char32_t pop_directional_formatting = 0x202C;
// What an unbalanced control becomes: a character of no direction, which the algorithm skips.
constexpr char32_t ignored = 0xFEFF;

bool opens_embedding(char32_t c) {
  return c == 0x202A || c == 0x202B || c == 0x202D || c == 0x202E;
}

bool opens_isolate(char32_t c) {
  return c >= left_to_right_isolate && c <= first_strong_isolate;
}

char32_t initiator(Isolation isolation) {
  switch (isolation) {
    case Isolation::left_to_right:
      return left_to_right_isolate;
    case Isolation::right_to_left:
      return right_to_left_isolate;
    default:
      return first_strong_isolate;
  }
}

// The characters FriBidi is given for a line: the line's own, with its spans' isolates around
// them and their controls balanced; `origin` tells which character of the line each one is (-1
// for those added).
struct Balanced {
  std::vector<FriBidiChar> text;
  std::vector<std::ptrdiff_t> origin;

  void add(char32_t c, std::ptrdiff_t from) {
    text.push_back(c);
    origin.push_back(from);
  }

  // The span's characters, its own opening controls closed at its end. The stack holds what is
  // open: true for an isolate, false for an embedding.
  void add_span(std::span<const char32_t> characters, std::size_t begin, std::size_t end) {
    std::vector<bool> open;
    for (std::size_t i = begin; i < end; ++i) {
      const char32_t c = characters[i];
      const auto at = static_cast<std::ptrdiff_t>(i);
      if (opens_isolate(c) || opens_embedding(c)) {
        open.push_back(opens_isolate(c));
        add(c, at);
      } else if (c == pop_directional_isolate) {
        const auto isolate = std::find(open.rbegin(), open.rend(), true);
        if (isolate == open.rend()) {
          add(ignored, at);
        } else {
          open.erase(std::prev(isolate.base()), open.end());
          add(c, at);
        }
      } else if (c == pop_directional_formatting) {
        if (!open.empty() && !open.back()) {
          open.pop_back();
          add(c, at);
        } else {
          add(ignored, at);
        }
      } else {
        add(c, at);
      }
    }
    while (!open.empty()) {
      add(open.back() ? pop_directional_isolate : pop_directional_formatting, -1);
      open.pop_back();
    }
  }
};

// Direction controls and the filler FriBidi leaves after a ligature: nothing to draw.
bool is_invisible_control(char32_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= left_to_right_isolate && c <= pop_directional_isolate) || c == FRIBIDI_CHAR_FILL;
}

void append_characters(std::vector<FriBidiChar>& out, std::string_view utf8) {
  for (std::size_t at = 0; at < utf8.size();)
    out.push_back(next_character(utf8, at));
}

}  // namespace

Direction first_strong_direction(std::string_view utf8) {
  return strong_direction(utf8).value_or(Direction::left_to_right);
}

std::optional<Direction> strong_direction(std::string_view utf8) {
  int isolates = 0;  // nested isolated runs do not decide the direction of the text around them
  for (std::size_t at = 0; at < utf8.size();) {
    const char32_t c = next_character(utf8, at);
    if (c < 0x80 && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) continue;
    if (c >= left_to_right_isolate && c <= first_strong_isolate) {
      ++isolates;
      continue;
    }
    if (c == pop_directional_isolate) {
      if (isolates > 0) --isolates;
      continue;
    }
    if (isolates > 0) continue;
    const FriBidiCharType type = fribidi_get_bidi_type(c);
    if (type == FRIBIDI_TYPE_LTR) return Direction::left_to_right;
    if (type == FRIBIDI_TYPE_RTL || type == FRIBIDI_TYPE_AL) return Direction::right_to_left;
  }
  return std::nullopt;
}

// Decided on the bytes, without decoding: the right-to-left blocks and the controls above have
// lead bytes of their own (0xD6 to 0xDF, or these after 0xE0, 0xE2, 0xEF and 0xF0).
bool needs_reordering(std::string_view utf8) {
  const auto* s = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  const auto at = [&](std::size_t i) -> unsigned { return i < size ? s[i] : 0u; };
  for (std::size_t i = 0; i < size;) {
    const unsigned lead = s[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    const unsigned second = at(i + 1), third = at(i + 2);
    if (lead == 0xD6) {
      if (second >= 0x90) return true;  // U+0590 on: Hebrew (below it, Armenian)
    } else if (lead >= 0xD7 && lead <= 0xDF) {
      return true;  // U+05C0 to U+07FF
    } else if (lead == 0xE0) {
      if (second >= 0xA0 && second <= 0xA3) return true;  // U+0800 to U+08FF
    } else if (lead == 0xE2) {
      if ((second == 0x80 && (third == 0x8F || third == 0xAB || third == 0xAE)) ||
          (second == 0x81 && third == 0xA7)) {
        return true;  // U+200F, U+202B, U+202E, U+2067
      }
    } else if (lead == 0xEF) {
      if ((second == 0xAC && third >= 0x9D) || (second > 0xAC && second <= 0xB7) ||
          (second == 0xB9 && third >= 0xB0) || second == 0xBA || second == 0xBB) {
        return true;  // U+FB1D to U+FDFF, U+FE70 to U+FEFF
      }
    } else if (lead == 0xF0) {
      if ((second == 0x90 || second == 0x9E) && third >= 0xA0) return true;  // U+10800, U+1E800
    }
    i += lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  }
  return false;
}

LineLevels line_levels(std::span<const char32_t> characters, std::span<const IsolatedSpan> spans,
                       std::optional<Direction> direction) {
  Balanced line;
  line.text.reserve(characters.size() + 2 * spans.size() + 2);
  std::size_t next = 0;
  for (const IsolatedSpan& span : spans) {
    const std::size_t begin = std::clamp(span.begin, next, characters.size());
    const std::size_t end = std::clamp(span.end, begin, characters.size());
    line.add_span(characters, next, begin);
    if (span.isolation != Isolation::none) line.add(initiator(span.isolation), -1);
    line.add_span(characters, begin, end);
    if (span.isolation != Isolation::none) line.add(pop_directional_isolate, -1);
    next = end;
  }
  line.add_span(characters, next, characters.size());

  LineLevels out;
  out.levels.assign(characters.size(), 0);
  FriBidiParType base = !direction                               ? FRIBIDI_PAR_ON
                        : *direction == Direction::right_to_left ? FRIBIDI_PAR_RTL
                                                                 : FRIBIDI_PAR_LTR;
  const auto length = static_cast<FriBidiStrIndex>(line.text.size());
  std::vector<FriBidiCharType> types(line.text.size());
  std::vector<FriBidiBracketType> brackets(line.text.size());
  std::vector<FriBidiLevel> levels(line.text.size());
  fribidi_get_bidi_types(line.text.data(), length, types.data());
  fribidi_get_bracket_types(line.text.data(), length, types.data(), brackets.data());
  // FriBidi fails only when out of memory: the line then reads in its logical order.
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &base,
                                          levels.data()) == 0) {
    out.direction = direction.value_or(Direction::left_to_right);
    return out;
  }
  const FriBidiLevel line_level = FRIBIDI_DIR_TO_LEVEL(base);
  out.direction = FRIBIDI_IS_RTL(base) ? Direction::right_to_left : Direction::left_to_right;
  // L1: whitespace, and the controls that take no room, at the line's end.
  for (std::size_t i = line.text.size(); i-- > 0;) {
    const FriBidiCharType type = types[i];
    if (!FRIBIDI_IS_EXPLICIT_OR_BN_OR_WS(type) && !FRIBIDI_IS_ISOLATE(type)) break;
    levels[i] = line_level;
  }
  for (std::size_t i = 0; i < line.text.size(); ++i) {
    if (line.origin[i] >= 0) out.levels[static_cast<std::size_t>(line.origin[i])] = levels[i];
  }
  return out;
}

char32_t mirrored(char32_t c) {
  FriBidiChar mirror = c;
  return fribidi_get_mirror_char(c, &mirror) ? mirror : c;
}

std::string visual_line(std::string_view fixed, std::string_view run, Direction direction) {
  std::vector<FriBidiChar> text;
  text.reserve(fixed.size() + run.size() + 2);
  append_characters(text, fixed);
  text.push_back(direction == Direction::right_to_left ? right_to_left_isolate
                                                       : left_to_right_isolate);
  append_characters(text, run);
  text.push_back(pop_directional_isolate);

  const auto length = static_cast<FriBidiStrIndex>(text.size());
  std::vector<FriBidiCharType> types(text.size());
  std::vector<FriBidiBracketType> brackets(text.size());
  std::vector<FriBidiLevel> levels(text.size());
  std::vector<FriBidiArabicProp> joining(text.size());
  fribidi_get_bidi_types(text.data(), length, types.data());
  fribidi_get_bracket_types(text.data(), length, types.data(), brackets.data());
  FriBidiParType base = FRIBIDI_PAR_LTR;  // the line itself always reads left to right
  std::string out;
  // FriBidi fails only when out of memory; the logical order is still readable then.
  const auto logical = [&] {
    out.append(fixed);
    out.append(run);
    return out;
  };
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), length, &base,
                                          levels.data()) == 0) {
    return logical();
  }
  fribidi_get_joining_types(text.data(), length, joining.data());
  fribidi_join_arabic(types.data(), length, levels.data(), joining.data());
  const FriBidiFlags flags = FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC;
  // Shaping rewrites the copy only once reordering is sure to succeed.
  std::vector<FriBidiChar> shaped = text;
  fribidi_shape(flags, levels.data(), length, joining.data(), shaped.data());
  if (fribidi_reorder_line(flags, types.data(), length, 0, base, levels.data(), shaped.data(),
                           nullptr) == 0) {
    return logical();
  }

  out.reserve(fixed.size() + run.size() + 8);
  for (const FriBidiChar c : shaped) {
    if (!is_invisible_control(c)) append_utf8(out, c);
  }
  return out;
}

}  // namespace vesper::ui
