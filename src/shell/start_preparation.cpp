/*
 * Runs one std::async task that gets the icon and the font coverage, then blocks on a promise
 * until set_scale() or the destructor answers it. The order is construction, set_scale(), take():
 * without a scale, take() would wait forever.
 */
#include "src/shell/start_preparation.hpp"

#include <imgui.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vesper::shell {

StartPreparation::StartPreparation(ui::GlyphDemand& text, ui::GlyphDemand& headings,
                                   IconSource icon) {
  prepared_ = std::async(
      std::launch::async | std::launch::deferred,
      [&text, &headings, icon = std::move(icon), scale = scale_.get_future()]() mutable {
        Prepared prepared;
        if (icon) prepared.icon = icon();
        // Needs no scale: done while the window system starts.
        ui::FontCoverage coverage = ui::FontCoverage::system();
        const std::optional<float> pixels = scale.get();
        // No scale means the destructor is ending the wait, so the costly rasterising is skipped.
        if (!pixels) return prepared;
        prepared.fonts = std::make_unique<ui::FontSet>(std::move(coverage));
        prepared.atlas = std::make_unique<ImFontAtlas>();
        prepared.fonts_result = prepared.fonts->build(*prepared.atlas, *pixels, text, headings);
        return prepared;
      });
}

StartPreparation::~StartPreparation() {
  // The task may be blocked on the scale, so it needs an answer before the wait below can end.
  if (!scale_given_) scale_.set_value(std::nullopt);
  if (prepared_.valid()) prepared_.wait();
}

void StartPreparation::set_scale(float scale) {
  scale_given_ = true;
  scale_.set_value(scale);
}

Prepared StartPreparation::take() {
  return prepared_.get();
}

void release_preparation_memory() {
#ifdef __GLIBC__
  // glibc trims every arena here, not just the calling thread's.
  malloc_trim(0);
#endif
}

}  // namespace vesper::shell
