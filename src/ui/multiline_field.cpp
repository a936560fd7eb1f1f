// The multi-line field (the composer), a field of our own on Dear ImGui's input: its keys, typed
// characters, clipboard and pointer. Dear ImGui's own multi-line field draws its text a character
// at a time in logical order, so that Hebrew and Arabic read backwards and unjoined while edited.
// Here the text is laid out as every label is (text_lines.hpp): shaped, wrapped at the field's
// width, each paragraph in its display order and in the direction of its first letter (aligned to
// the right when that reads from the right). The text itself stays in its logical order; the
// editing (text_edit.hpp) moves in that order, and only the caret, the selection and the pointer
// go by where the clusters are drawn.
//
// Sections: the lines of the text, finding carets, the keyboard, the pointer, drawing.

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <vector>

#include "src/ui/bidi.hpp"
#include "src/ui/field_keyboard.hpp"
#include "src/ui/layout.hpp"
#include "src/ui/shaped_text.hpp"
#include "src/ui/text_edit.hpp"
#include "src/ui/utf8.hpp"

namespace vesper::ui {
namespace {

// What the field keeps between frames: the editing, and how far its text is scrolled.
struct FieldState {
  TextEditor editor;
  float scroll = 0;               // pixels of the text above the view
  std::optional<float> wanted_x;  // where moves up and down keep the caret, from the text's left
  bool dragging = false;
};

struct Fields {
  std::unordered_map<ImGuiID, FieldState> states;
};

// ---------------------------------------------------------------------------------------------
// The lines of the text

// A line of the field: its bytes (the blanks where it wraps included), what it shows without those
// blanks, and whether a line break or the text's end follows it, so that the caret may stand at
// its end. A caret at the start of a wrapped line belongs to that line.
struct FieldLine {
  std::uint32_t begin = 0, end = 0, content_end = 0;
  bool paragraph_end = false;
  Direction direction = Direction::left_to_right;
};

ReadingOrder order_of(Direction direction) {
  return ReadingOrder{direction == Direction::right_to_left ? LineDirection::right_to_left
                                                            : LineDirection::left_to_right};
}

std::int32_t fixed(float pixels) {
  return static_cast<std::int32_t>(std::lround(std::max(pixels, 1.0f) * 64));
}

// Paragraph by paragraph, each wrapped by itself in the direction of its first strong character;
// a paragraph with none (empty, or digits only) takes that of the paragraph before it.
std::vector<FieldLine> field_lines(detail::LineFont& font, std::string_view text, float width) {
  std::vector<FieldLine> lines;
  Direction direction = Direction::left_to_right;
  for (std::size_t start = 0;;) {
    const std::size_t found = text.find('\n', start);
    const std::size_t end = found == std::string_view::npos ? text.size() : found;
    const std::string_view paragraph = text.substr(start, end - start);
    direction = strong_direction(paragraph).value_or(direction);
    const auto& wrapped =
        font.kept().wrapped(font.shaping(), paragraph, order_of(direction), fixed(width));
    for (std::size_t i = 0; i < wrapped.size(); ++i) {
      const bool last = i + 1 == wrapped.size();
      const auto base = static_cast<std::uint32_t>(start);
      lines.push_back({base + wrapped[i].begin,
                       last ? static_cast<std::uint32_t>(end) : base + wrapped[i + 1].begin,
                       base + wrapped[i].end, last, direction});
    }
    if (found == std::string_view::npos) break;
    start = found + 1;
  }
  return lines;
}

float field_height(std::size_t lines, float max_height) {
  const float height =
      static_cast<float>(lines) * ImGui::GetTextLineHeight() + 2 * ImGui::GetStyle().FramePadding.y;
  return std::min(height, std::max(max_height, ImGui::GetFrameHeight()));
}

float inner_width(float width) {
  return std::max(1.0f, width - 2 * ImGui::GetStyle().FramePadding.x);
}

// ---------------------------------------------------------------------------------------------
// Finding carets

// One line as drawn: in display order, where it starts from the text's left, and its clusters.
class ShownLine {
 public:
  ShownLine(detail::LineFont& font, std::string_view text, const FieldLine& line, float width)
      : text_(text.substr(line.begin, line.end - line.begin)),
        line_(line),
        laid_(font.kept().laid_out(font.shaping(), text_, order_of(line.direction))),
        left_(line.direction == Direction::right_to_left ? width - pixels(laid_.width) : 0) {}

  const LaidLine& laid() const { return laid_; }
  float left() const { return left_; }

  const std::vector<ClusterBox>& boxes() {
    if (!boxes_) boxes_ = cluster_boxes(laid_, text_);
    return *boxes_;
  }

  // Where the caret at `at` (a byte of the text on this line) stands, from the text's left.
  float caret_x(std::size_t at) {
    return left_ + pixels(ui::caret_x(laid_, boxes(), at - line_.begin));
  }

  // The caret nearest to `x`, from the text's left.
  std::size_t caret_at(float x) {
    const auto within = static_cast<std::int32_t>(std::lround((x - left_) * 64));
    return std::min<std::size_t>(line_.begin + ui::caret_at(boxes(), within), last_caret());
  }

  // The last place on the line a caret may stand: before the line break, or before the first
  // character of the next line of its paragraph.
  std::size_t last_caret() const {
    if (line_.paragraph_end || line_.end == line_.begin) return line_.end;
    return previous_start(line_.end);
  }

  // The stretches of the selection `from` to `to` on this line, left to right, from the text's
  // left.
  std::vector<std::pair<float, float>> selected(std::size_t from, std::size_t to) {
    std::vector<std::pair<float, float>> stretches;
    for (const ClusterBox& box : boxes()) {
      const std::size_t begin = line_.begin + box.begin, end = line_.begin + box.end;
      if (begin < from || end > to) continue;
      const float a = left_ + pixels(box.left), b = left_ + pixels(box.right);
      if (!stretches.empty() && std::abs(stretches.back().second - a) < 0.5f) {
        stretches.back().second = b;
      } else {
        stretches.emplace_back(a, b);
      }
    }
    return stretches;
  }

 private:
  static float pixels(std::int32_t fixed) { return static_cast<float>(fixed) / 64.0f; }
  std::size_t previous_start(std::size_t end) const {
    // The blanks a line wraps at end it; a caret after the last of them is the next line's.
    std::size_t at = end;
    while (at > line_.begin &&
           (static_cast<unsigned char>(text_[at - line_.begin - 1]) & 0xC0) == 0x80)
      --at;
    return at > line_.begin ? at - 1 : at;
  }

  std::string_view text_;
  FieldLine line_;
  const LaidLine& laid_;
  float left_;
  std::optional<std::vector<ClusterBox>> boxes_;
};

// The line the caret at `at` is on.
std::size_t line_of(const std::vector<FieldLine>& lines, std::size_t at) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (at < lines[i].end || (at == lines[i].end && lines[i].paragraph_end)) return i;
  }
  return lines.size() - 1;
}

// ---------------------------------------------------------------------------------------------
// The keyboard

bool typed_character_kept(char32_t c) {
  // Other controls come as keys; the private-use range is where some systems send special keys.
  return c == '\n' || (c >= 0x20 && c != 0x7F && !(c >= 0xE000 && c <= 0xF8FF));
}

// A pasted text as the field takes it: line breaks and tabs stay, other controls go.
std::string pasted(const char* clipboard) {
  std::string kept;
  const std::string_view text = clipboard ? clipboard : "";
  for (std::size_t at = 0; at < text.size();) {
    const char32_t c = next_character(text, at);
    if (c == '\n' || c == '\t' || c >= 0x20) append_utf8(kept, c);
  }
  return kept;
}

bool pressed(ImGuiKey key) {
  return ImGui::IsKeyPressed(key, true);
}

bool shortcut(ImGuiKeyChord chord, ImGuiID id) {
  return ImGui::Shortcut(chord, id, ImGuiInputFlags_Repeat);
}

struct Keyboard {
  FieldState& state;
  std::string& text;
  const std::vector<FieldLine>& lines;
  detail::LineFont& font;
  float width;
  float line_height;
  float view_height;
  SubmitKeys submit;
  ImGuiID id;

  // True when the text changed.
  bool handle() {
    ImGuiIO& io = ImGui::GetIO();
    TextEditor& editor = state.editor;
    const std::string before = text;
    const bool word = io.KeyCtrl;
    const bool extend = io.KeyShift;
    bool vertical = false;
    // Characters typed with Ctrl are shortcuts (AltGr, which some systems send as Ctrl+Alt, types).
    if (!io.InputQueueCharacters.empty() && !(io.KeyCtrl && !io.KeyAlt)) {
      std::string typed;
      for (const ImWchar c : io.InputQueueCharacters) {
        if (typed_character_kept(static_cast<char32_t>(c))) append_utf8(typed, c);
      }
      if (!typed.empty()) editor.insert(text, typed);
    }
    io.InputQueueCharacters.resize(0);
    if (pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeypadEnter)) {
      // A held submitting key submits once and breaks no line while it is held.
      if (!detail::submits(submit)) editor.insert(text, "\n");
    } else if (shortcut(ImGuiMod_Ctrl | ImGuiKey_A, id)) {
      editor.select_all(text);
    } else if (shortcut(ImGuiMod_Ctrl | ImGuiKey_C, id) ||
               shortcut(ImGuiMod_Ctrl | ImGuiKey_Insert, id)) {
      if (editor.has_selection()) ImGui::SetClipboardText(editor.selected(text).c_str());
    } else if (shortcut(ImGuiMod_Ctrl | ImGuiKey_X, id) ||
               shortcut(ImGuiMod_Shift | ImGuiKey_Delete, id)) {
      if (editor.has_selection()) {
        ImGui::SetClipboardText(editor.selected(text).c_str());
        editor.erase(text, true, false);
      }
    } else if (shortcut(ImGuiMod_Ctrl | ImGuiKey_V, id) ||
               shortcut(ImGuiMod_Shift | ImGuiKey_Insert, id)) {
      const std::string clipboard = pasted(ImGui::GetClipboardText());
      if (!clipboard.empty()) editor.insert(text, clipboard, false);
    } else if (shortcut(ImGuiMod_Ctrl | ImGuiKey_Z, id)) {
      editor.undo(text);
    } else if (shortcut(ImGuiMod_Ctrl | ImGuiKey_Y, id) ||
               shortcut(ImGuiMod_Ctrl | ImGuiMod_Shift | ImGuiKey_Z, id)) {
      editor.redo(text);
    } else if (pressed(ImGuiKey_Backspace)) {
      editor.erase(text, false, word);
    } else if (pressed(ImGuiKey_Delete)) {
      editor.erase(text, true, word);
    } else if (pressed(ImGuiKey_LeftArrow) || pressed(ImGuiKey_RightArrow)) {
      // In the logical order: towards the text's end is to the right in a paragraph that reads
      // from the left, to the left in one that reads from the right.
      const bool right = pressed(ImGuiKey_RightArrow);
      const bool forward =
          right != (lines[line_of(lines, editor.caret())].direction == Direction::right_to_left);
      if (word) {
        editor.move_by_word(text, forward, extend);
      } else {
        editor.move_by_cluster(text, forward, extend);
      }
    } else if (pressed(ImGuiKey_UpArrow) || pressed(ImGuiKey_DownArrow)) {
      move_lines(pressed(ImGuiKey_UpArrow) ? -1 : 1, extend);
      vertical = true;
    } else if (pressed(ImGuiKey_PageUp) || pressed(ImGuiKey_PageDown)) {
      const int page = std::max(1, static_cast<int>(view_height / line_height) - 1);
      move_lines(pressed(ImGuiKey_PageUp) ? -page : page, extend);
      vertical = true;
    } else if (pressed(ImGuiKey_Home) || pressed(ImGuiKey_End)) {
      const bool home = pressed(ImGuiKey_Home);
      const FieldLine& line = lines[line_of(lines, editor.caret())];
      const std::size_t to = io.KeyCtrl           ? (home ? 0 : text.size())
                             : home               ? line.begin
                             : line.paragraph_end ? line.end
                                                  : line.content_end;
      editor.place(text, to, extend);
    } else {
      return text != before;
    }
    if (!vertical) state.wanted_x.reset();
    return text != before;
  }

  void move_lines(int by, bool extend) {
    TextEditor& editor = state.editor;
    const std::size_t from = line_of(lines, editor.caret());
    ShownLine here(font, text, lines[from], width);
    if (!state.wanted_x) state.wanted_x = here.caret_x(editor.caret());
    const auto target = static_cast<std::ptrdiff_t>(from) + by;
    if (target < 0) {
      editor.place(text, 0, extend);
    } else if (target >= static_cast<std::ptrdiff_t>(lines.size())) {
      editor.place(text, text.size(), extend);
    } else {
      ShownLine there(font, text, lines[static_cast<std::size_t>(target)], width);
      editor.place(text, there.caret_at(*state.wanted_x), extend);
    }
  }
};

// ---------------------------------------------------------------------------------------------
// Drawing

void draw_field(ImDrawList& draw, detail::LineFont& font, FieldState& state,
                const std::string& text, const std::vector<FieldLine>& lines, ImVec2 origin,
                float width, float view_height, bool active, Context& ctx) {
  const float line_height = font.line_height();
  const auto first = static_cast<std::size_t>(std::max(0.0f, state.scroll / line_height));
  const auto last = std::min(
      lines.size(), static_cast<std::size_t>((state.scroll + view_height) / line_height) + 1);
  const auto [from, to] = state.editor.selection();
  const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Text);
  const ImU32 selection = ImGui::GetColorU32(ImGuiCol_TextSelectedBg);
  const ImVec2 clip_min = draw.GetClipRectMin(), clip_max = draw.GetClipRectMax();
  int boxes = 0;
  for (std::size_t i = first; i < last; ++i) {
    ShownLine line(font, text, lines[i], width);
    const float top = origin.y + static_cast<float>(i) * line_height - state.scroll;
    if (from < to && lines[i].begin <= to && lines[i].end >= from) {
      for (const auto& [a, b] : line.selected(from, to)) {
        draw.AddRectFilled(ImVec2(origin.x + a, top), ImVec2(origin.x + b, top + line_height),
                           selection);
      }
      // A selected line break shows as a blank's room at the line's end.
      if (lines[i].paragraph_end && lines[i].end >= from && lines[i].end < to &&
          lines[i].end < text.size()) {
        const float end_x = lines[i].direction == Direction::right_to_left
                                ? line.left()
                                : line.left() + static_cast<float>(line.laid().width) / 64.0f;
        const float room = line_height / 3;
        const float a = lines[i].direction == Direction::right_to_left ? end_x - room : end_x;
        draw.AddRectFilled(ImVec2(origin.x + a, top),
                           ImVec2(origin.x + a + room, top + line_height), selection);
      }
    }
    boxes += font.draw(draw, line.laid(), ImVec2(origin.x + line.left(), top), colour, clip_min.x,
                       clip_max.x);
    if (active && line_of(lines, state.editor.caret()) == i) {
      const float x = std::round(origin.x + line.caret_x(state.editor.caret()));
      draw.AddLine(ImVec2(x, top), ImVec2(x, top + line_height - 1), colour);
      // Tests read where the caret stands.
      if (ctx.record) {
        ctx.record->widgets.push_back({WidgetKind::mark,
                                       "caret",
                                       ctx.current_window,
                                       Rect{x, top, 1, line_height},
                                       false,
                                       {}});
      }
      ImGuiContext& g = *GImGui;
      g.PlatformImeData.WantVisible = true;
      g.PlatformImeData.InputPos = ImVec2(x - 1, top);
      g.PlatformImeData.InputLineHeight = line_height;
    }
  }
  if (ctx.record) ctx.record->replacement_glyphs += boxes;
}

// Keeps the caret's line in view, and the view within the text.
void scroll_to_caret(FieldState& state, const std::vector<FieldLine>& lines, float line_height,
                     float view_height) {
  const float caret_top = static_cast<float>(line_of(lines, state.editor.caret())) * line_height;
  if (caret_top < state.scroll) state.scroll = caret_top;
  if (caret_top + line_height > state.scroll + view_height) {
    state.scroll = caret_top + line_height - view_height;
  }
}

void clamp_scroll(FieldState& state, std::size_t lines, float line_height, float view_height) {
  const float most = std::max(0.0f, static_cast<float>(lines) * line_height - view_height);
  state.scroll = std::clamp(state.scroll, 0.0f, most);
}

}  // namespace

float multiline_field_height(const std::string& text, float width, float max_height) {
  detail::LineFont font;
  return field_height(field_lines(font, text, inner_width(width)).size(), max_height);
}

bool multiline_field(Context& ctx, const char* name, std::string& text, const char* hint,
                     float width, float max_height, const FieldKeys& keys) {
  ImGuiContext& g = *GImGui;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImGuiID id = detail::multiline_field_id(name);
  FieldState& state = ctx.panel_state<Fields>().states[id];
  // A text put in from outside (emptied after a send, a failed send's text given back) is what
  // the field shows and edits from then on.
  state.editor.follow(text);
  const ImGuiStyle& style = ImGui::GetStyle();
  detail::LineFont font;
  const float text_width = inner_width(width);
  const float line_height = font.line_height();
  std::vector<FieldLine> lines = field_lines(font, text, text_width);
  const float height = field_height(lines.size(), max_height);
  const float view_height = std::max(line_height, height - 2 * style.FramePadding.y);
  const ImRect frame(window->DC.CursorPos,
                     ImVec2(window->DC.CursorPos.x + width, window->DC.CursorPos.y + height));
  ImGui::ItemSize(frame, style.FramePadding.y);
  if (!ImGui::ItemAdd(frame, id, &frame, ImGuiItemFlags_Inputable)) {
    record_last_item(ctx, WidgetKind::text_field, name, false, text);
    return false;
  }
  const bool hovered = ImGui::ItemHoverable(frame, id, g.LastItemData.InFlags);
  if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  const bool clicked = hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left);
  if (g.ActiveId != id && (clicked || keys.take_keyboard || g.NavActivateId == id)) {
    ImGui::SetActiveID(id, window);
    ImGui::SetFocusID(id, window);
    ImGui::FocusWindow(window);
  } else if (g.ActiveId == id && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !hovered) {
    ImGui::ClearActiveID();
  }
  const bool active = g.ActiveId == id;
  const ImVec2 origin(frame.Min.x + style.FramePadding.x, frame.Min.y + style.FramePadding.y);
  bool changed = false;
  if (active) {
    g.WantTextInputNextFrame = 1;
    // Other widgets stay under the pointer while the field has the keyboard, unless the field is
    // being dragged in: the send button can be clicked.
    g.ActiveIdAllowOverlap = !ImGui::GetIO().MouseDown[ImGuiMouseButton_Left];
    g.ActiveIdUsingNavDirMask |=
        (1 << ImGuiDir_Left) | (1 << ImGuiDir_Right) | (1 << ImGuiDir_Up) | (1 << ImGuiDir_Down);
    for (const ImGuiKey key : {ImGuiKey_Home, ImGuiKey_End, ImGuiKey_PageUp, ImGuiKey_PageDown})
      ImGui::SetKeyOwner(key, id);
    // The pointer: a click places the caret (Shift extends the selection), a double click takes
    // the word, and a drag selects.
    const auto caret_under_pointer = [&] {
      const ImVec2 mouse = ImGui::GetIO().MousePos;
      const float row = std::floor((mouse.y - origin.y + state.scroll) / line_height);
      const auto index =
          static_cast<std::size_t>(std::clamp(row, 0.0f, static_cast<float>(lines.size() - 1)));
      ShownLine line(font, text, lines[index], text_width);
      return line.caret_at(mouse.x - origin.x);
    };
    if (clicked) {
      ImGui::SetKeyOwner(ImGuiKey_MouseLeft, id);
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        const auto [from, to] = state.editor.word_at(text, caret_under_pointer());
        state.editor.select(text, from, to);
      } else {
        state.editor.place(text, caret_under_pointer(), ImGui::GetIO().KeyShift);
        state.dragging = true;
      }
      state.wanted_x.reset();
    } else if (state.dragging) {
      if (ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
        state.editor.place(text, caret_under_pointer(), true);
      } else {
        state.dragging = false;
      }
    }
    const std::size_t caret_before = state.editor.caret();
    Keyboard keyboard{state,       text,        lines,       font, text_width,
                      line_height, view_height, keys.submit, id};
    changed = keyboard.handle();
    if (changed) lines = field_lines(font, text, text_width);
    if (changed || state.editor.caret() != caret_before) {
      scroll_to_caret(state, lines, line_height, view_height);
    }
  } else {
    state.dragging = false;
  }
  if (hovered && ImGui::GetIO().MouseWheel != 0) {
    state.scroll -= ImGui::GetIO().MouseWheel * 3 * line_height;
  }
  clamp_scroll(state, lines.size(), line_height, view_height);

  ImDrawList& draw = *window->DrawList;
  ImGui::RenderFrame(frame.Min, frame.Max, ImGui::GetColorU32(ImGuiCol_FrameBg), true,
                     style.FrameRounding);
  draw.PushClipRect(frame.Min, frame.Max, true);
  draw_field(draw, font, state, text, lines, origin, text_width, view_height, active, ctx);
  if (text.empty() && hint) {
    draw_text(draw, origin, ImGui::GetColorU32(ImGuiCol_TextDisabled), hint);
  }
  draw.PopClipRect();
  record_last_item(ctx, WidgetKind::text_field, name, false, text);
  return changed;
}

}  // namespace vesper::ui
