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

bool is_right_to_left_character(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) ||    // Hebrew, Arabic, Syriac, Thaana, N'Ko and others
         (c >= 0xFB1D && c <= 0xFDFF) ||    // Hebrew and Arabic presentation forms
         (c >= 0xFE70 && c <= 0xFEFF) ||    // Arabic presentation forms B
         (c >= 0x10800 && c <= 0x10FFF) ||  // historic right-to-left scripts
         (c >= 0x1E800 && c <= 0x1EFFF) ||  // Adlam, Arabic mathematical letters and others
         c == 0x200F || c == 0x202B || c == 0x202E || c == right_to_left_isolate;
}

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

bool needs_reordering(std::string_view utf8) {
  for (std::size_t at = 0; at < utf8.size();) {
    if (static_cast<unsigned char>(utf8[at]) < 0x80) {
      ++at;
      continue;
    }
    if (is_right_to_left_character(next_character(utf8, at))) return true;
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
