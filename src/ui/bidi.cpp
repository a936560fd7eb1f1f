#include "src/ui/bidi.hpp"

#include <fribidi.h>

#include <vector>

#include "src/ui/utf8.hpp"

namespace vesper::ui {
namespace {

constexpr char32_t left_to_right_isolate = 0x2066;
constexpr char32_t right_to_left_isolate = 0x2067;
constexpr char32_t first_strong_isolate = 0x2068;
constexpr char32_t pop_directional_isolate = 0x2069;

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
  return Direction::left_to_right;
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
