// Rows: names cut to the width of their row, and lists too long to draw whole, of which only the
// items in view are drawn.

#include <imgui.h>

#include <string>

#include "src/ui/layout.hpp"

namespace vesper::ui {

std::string cut_to_width(std::string_view text, float width) {
  if (text_width(text) <= width) return std::string(text);
  constexpr std::string_view ellipsis = "…";
  // The longest start of the text, cut between characters, that fits with the ellipsis.
  std::size_t fits = 0, too_long = text.size();
  std::string candidate;
  const auto inside_character = [&](std::size_t at) {
    return (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
  };
  while (too_long - fits >= 2) {
    std::size_t middle = fits + (too_long - fits) / 2;  // between the two
    std::size_t forward = middle;
    while (forward < too_long && inside_character(forward))
      ++forward;
    if (forward < too_long) {
      middle = forward;
    } else {
      while (middle > fits && inside_character(middle))
        --middle;
      if (middle <= fits) break;
    }
    candidate.assign(text.substr(0, middle)).append(ellipsis);
    if (text_width(candidate) <= width) {
      fits = middle;
    } else {
      too_long = middle;
    }
  }
  // Blanks before the ellipsis would only widen the gap before it.
  std::size_t end = fits;
  while (end > 0 && text[end - 1] == ' ')
    --end;
  return std::string(text.substr(0, end)).append(ellipsis);
}

void tall_list(std::size_t count, float height, const std::function<float(std::size_t)>& top_of,
               const std::function<void(std::size_t)>& draw) {
  const float list_top = ImGui::GetCursorPosY();
  const float screen_top = ImGui::GetCursorScreenPos().y;
  const ImDrawList* draw_list = ImGui::GetWindowDrawList();
  const float visible_top = draw_list->GetClipRectMin().y - screen_top;
  const float visible_bottom = draw_list->GetClipRectMax().y - screen_top;
  // The first item in view is the last one starting at or above the view's top.
  // Items before `below` start at or above the view's top; those from `above` on, below it.
  std::size_t below = 0, above = count;
  while (below < above) {
    const std::size_t middle = below + (above - below) / 2;
    if (top_of(middle) <= visible_top) {
      below = middle + 1;
    } else {
      above = middle;
    }
  }
  for (std::size_t i = below == 0 ? 0 : below - 1; i < count; ++i) {
    const float top = top_of(i);
    if (top >= visible_bottom) break;
    ImGui::SetCursorPosY(list_top + top);
    draw(i);
  }
  ImGui::SetCursorPosY(list_top + height);
  ImGui::Dummy(ImVec2(0, 0));
}

ItemScope::ItemScope(std::size_t index) {
  ImGui::PushID(static_cast<int>(index));
}

ItemScope::~ItemScope() {
  ImGui::PopID();
}

}  // namespace vesper::ui
