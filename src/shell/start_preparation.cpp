#include "src/shell/start_preparation.hpp"

#include <imgui.h>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace vesper::shell {

StartPreparation::StartPreparation(float scale, ui::GlyphDemand& text, ui::GlyphDemand& headings,
                                   IconSource icon)
    : prepared_(std::async(std::launch::async | std::launch::deferred, [scale, &text, &headings,
                                                                        icon = std::move(icon)] {
        Prepared prepared;
        if (icon) prepared.icon = icon();
        prepared.fonts = std::make_unique<ui::FontSet>(ui::FontCoverage::system());
        prepared.atlas = std::make_unique<ImFontAtlas>();
        prepared.fonts_result = prepared.fonts->build(*prepared.atlas, scale, text, headings);
        return prepared;
      })) {}

StartPreparation::~StartPreparation() {
  if (prepared_.valid()) prepared_.wait();
}

Prepared StartPreparation::take() {
  return prepared_.get();
}

void release_preparation_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace vesper::shell
