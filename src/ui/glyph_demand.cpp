/*
 * Keeps two growing sets, characters and shaped glyphs, each beside a list of what was added since
 * the last take. An entry joins its list only when the set gains it, so it is handed over once,
 * while all and all_glyphs read the sets and leave the lists alone. Characters are bits in pages
 * allocated on first use, so the scan of drawn text costs lookups, not searches.
 */
#include "src/ui/glyph_demand.hpp"

#include <algorithm>

#include "src/ui/utf8.hpp"

namespace vesper::ui {
namespace {

constexpr char32_t last_character = 0x10FFFF;
constexpr char32_t ellipsis = 0x2026;

}  // namespace

// 0x10FFFF / 4096 + 1 makes 272 slots, one for each possible page, all null at first.
GlyphDemand::GlyphDemand() : pages_(last_character / page_size + 1) {
  for (char32_t c = 0x20; c < 0x7F; ++c)
    note(c);
  note(ellipsis);
  note(replacement_character);
}

GlyphDemand::GlyphDemand(std::string_view shaped) : GlyphDemand() {
  // next_character moves `at` on. These characters are only kept aside, not noted in the pages.
  for (std::size_t at = 0; at < shaped.size();)
    shaped_from_start_.push_back(next_character(shaped, at));
}

bool GlyphDemand::note(char32_t c) {
  // This also keeps the page index inside pages_.
  if (c > last_character) c = replacement_character;
  auto& page = pages_[c / page_size];
  if (!page) page = std::make_unique<Page>();
  if (page->test(c % page_size)) return false;
  page->set(c % page_size);
  fresh_.push_back(c);
  return true;
}

// Every drawn text passes here in every frame, so the common case (all noted before) stays short:
// one look at the page of the last character for most of a script's text.
bool GlyphDemand::note(std::string_view utf8) {
  bool added = false;
  // No page has this index, so the first character beyond ASCII looks its page up.
  std::size_t page_index = pages_.size();
  const Page* page = nullptr;
  for (std::size_t at = 0; at < utf8.size();) {
    if (static_cast<unsigned char>(utf8[at]) < 0x80) {
      ++at;  // held from the start, or a control character that is not drawn
      continue;
    }
    const char32_t c = next_character(utf8, at);
    if (c / page_size != page_index) {
      page_index = c / page_size;
      page = pages_[page_index].get();
    }
    if (page && page->test(c % page_size)) continue;
    added |= note(c);
    // note may just have allocated this page, so a pointer cached as null has to be read again.
    page = pages_[page_index].get();
  }
  return added;
}

bool GlyphDemand::has(char32_t c) const {
  if (c > last_character) return false;
  const auto& page = pages_[c / page_size];
  return page && page->test(c % page_size);
}

std::vector<char32_t> GlyphDemand::take_new() {
  std::vector<char32_t> taken;
  taken.swap(fresh_);
  return taken;
}

std::vector<char32_t> GlyphDemand::all() const {
  std::vector<char32_t> noted;
  for (std::size_t p = 0; p < pages_.size(); ++p) {
    if (!pages_[p]) continue;
    for (std::size_t i = 0; i < page_size; ++i) {
      if (pages_[p]->test(i)) noted.push_back(static_cast<char32_t>(p * page_size + i));
    }
  }
  return noted;
}

bool GlyphDemand::note_glyph(std::uint16_t face, std::uint32_t glyph) {
  const std::uint64_t key = std::uint64_t{face} << 32 | glyph;
  if (!glyphs_.insert(key).second) return false;
  fresh_glyphs_.push_back(key);
  return true;
}

std::vector<std::uint64_t> GlyphDemand::take_new_glyphs() {
  std::vector<std::uint64_t> taken;
  taken.swap(fresh_glyphs_);
  return taken;
}

std::vector<std::uint64_t> GlyphDemand::all_glyphs() const {
  std::vector<std::uint64_t> noted(glyphs_.begin(), glyphs_.end());
  // The hash set has no order. Sorting the keys groups them by face, which is in the high half.
  std::sort(noted.begin(), noted.end());
  return noted;
}

}  // namespace vesper::ui
