#pragma once
// What the window needs by its first frame but not to be made: the fonts, looked up and
// rasterised, and the icon, decoded. Both are made on one thread of their own while the window and
// its drawing context are being made, which takes many times longer.

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>

#include "src/shell/icon.hpp"
#include "src/ui/fonts.hpp"
#include "src/ui/glyph_demand.hpp"

struct ImFontAtlas;

namespace vesper::shell {

using IconSource = std::function<tl::expected<IconImage, std::string>()>;

struct Prepared {
  std::unique_ptr<ui::FontSet> fonts;
  // Handed to Dear ImGui's context as its shared atlas; it must outlive the context, and the
  // font set must outlive the atlas, whose fonts borrow the set's font data.
  std::unique_ptr<ImFontAtlas> atlas;
  ui::FontResult fonts_result;
  std::optional<tl::expected<IconImage, std::string>> icon;  // absent when there is no source
};

class StartPreparation {
 public:
  // Starts at once (or, should no thread be had, in take()): the icon from `icon`, called on that
  // thread, fontconfig's look-up, and, once set_scale has given the display's scale, the fonts
  // for it, holding the characters `text` and `headings` hold and taking their new ones (neither
  // may be touched again until take() has returned).
  StartPreparation(ui::GlyphDemand& text, ui::GlyphDemand& headings, IconSource icon);
  StartPreparation(const StartPreparation&) = delete;
  StartPreparation& operator=(const StartPreparation&) = delete;
  // Waits for the thread, also when take() was never called; without a scale, no fonts are made.
  ~StartPreparation();

  // Pixels per point. Once, before take().
  void set_scale(float scale);

  // Waits for what was prepared. Only once, and before any Dear ImGui context exists: Dear ImGui's
  // allocations note themselves in the current context, which the thread must never see.
  Prepared take();

 private:
  std::promise<std::optional<float>> scale_;  // absent: the window will not be made
  bool scale_given_ = false;
  std::future<Prepared> prepared_;
};

// The thread makes its allocations in a malloc arena of its own, which no other thread reuses:
// once the first fonts have been replaced (the first frame grows them), what they held lies free
// there for the rest of the run. Hands such memory back to the system; for after the first frame.
void release_preparation_memory();

}  // namespace vesper::shell
