/*
 * Builds the font set and its atlas in one std::async task, whose future carries them, or an
 * exception thrown on the way, to take().
 */
#include "src/shell/first_fonts.hpp"

#include <imgui.h>

namespace vesper::shell {

FirstFontsBuilder::FirstFontsBuilder(float scale, ui::GlyphDemand& text, ui::GlyphDemand& headings)
    : built_(std::async(std::launch::async | std::launch::deferred, [scale, &text, &headings] {
        FirstFonts first;
        first.fonts = std::make_unique<ui::FontSet>(ui::FontCoverage::system());
        first.atlas = std::make_unique<ImFontAtlas>();
        first.result = first.fonts->build(*first.atlas, scale, text, headings);
        return first;
      })) {}

FirstFontsBuilder::~FirstFontsBuilder() {
  // take() leaves the future invalid, so this waits only for an untaken result.
  if (built_.valid()) built_.wait();
}

FirstFonts FirstFontsBuilder::take() {
  return built_.get();
}

}  // namespace vesper::shell
