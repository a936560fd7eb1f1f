#pragma once
// The window's first fonts, looked up and rasterised on a thread of their own while the window
// and its drawing context are being made: that takes many times longer, and neither needs the
// other until the first frame.

#include <future>
#include <memory>

#include "src/ui/fonts.hpp"
#include "src/ui/glyph_demand.hpp"

struct ImFontAtlas;

namespace vesper::shell {

struct FirstFonts {
  std::unique_ptr<ui::FontSet> fonts;
  // Handed to Dear ImGui's context as its shared atlas; it must outlive the context, and the
  // font set must outlive the atlas, whose fonts borrow the set's font data.
  std::unique_ptr<ImFontAtlas> atlas;
  ui::FontResult result;
};

class FirstFontsBuilder {
 public:
  // Starts at once (or, should no thread be had, in take()), for `scale` pixels per point and the
  // characters `text` and `headings` hold, taking their new ones: neither may be touched again
  // until take() has returned.
  FirstFontsBuilder(float scale, ui::GlyphDemand& text, ui::GlyphDemand& headings);
  FirstFontsBuilder(const FirstFontsBuilder&) = delete;
  FirstFontsBuilder& operator=(const FirstFontsBuilder&) = delete;
  // Waits for the thread, also when take() was never called.
  ~FirstFontsBuilder();

  // Waits for the fonts. Only once, and before any Dear ImGui context exists: Dear ImGui's
  // allocations note themselves in the current context, which the thread must never see.
  FirstFonts take();

 private:
  std::future<FirstFonts> built_;
};

}  // namespace vesper::shell
