/*
 * Keeps laid out and wrapped text so that drawing the same text again need not shape it again.
 * Three caches share one scheme of two generations: a lookup tries the current one, then the
 * earlier one, and computes the value only if both lack it. trim() retires full generations, so
 * what goes unused for a whole generation is dropped. The font is not part of the key, so results
 * hold only for the font they were made with.
 */
#include "src/ui/kept_lines.hpp"

#include <functional>

namespace vesper::ui {
namespace {

// Enough for every line in view many times over.
constexpr std::size_t most_kept = 4096;

}  // namespace

std::size_t KeptLines::Hash::operator()(const KeyView& key) const {
  std::size_t hash = std::hash<std::string_view>{}(key.text);
  const auto mix = [&](std::size_t value) {
    hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2);
  };
  mix(static_cast<std::size_t>(key.width));
  // The direction sits above the low eight bits, clear of a count under 256: direction value 1
  // with 3 parts gives 259.
  mix(static_cast<std::size_t>(key.order.direction) << 8 | key.order.count);
  for (std::size_t i = 0; i < key.order.count; ++i) {
    mix(std::size_t{key.order.parts[i].end} << 4 |
        static_cast<std::size_t>(key.order.parts[i].isolation));
  }
  return hash;
}

// An entry found in the earlier generation moves to the current one as a node, without copying, so
// references to it stay good.
template <class Value>
template <class Make>
const Value& KeptLines::Generations<Value>::get(const KeyView& key, Make make) {
  if (const auto kept = now.find(key); kept != now.end()) return kept->second;
  if (const auto earlier = before.find(key); earlier != before.end()) {
    return now.insert(before.extract(earlier)).position->second;
  }
  return now.emplace(Key{std::string(key.text), key.order, key.width}, make()).first->second;
}

template <class Value>
void KeptLines::Generations<Value>::trim(std::size_t most) {
  // The limit is checked only here, so a generation can outgrow it between calls. Retiring frees
  // the generation before; a reference from get therefore outlives one retirement, but not two
  // unless its entry is looked up in between.
  if (now.size() < most) return;
  before = std::move(now);
  // A moved-from map is valid but not guaranteed to be empty.
  now.clear();
}

const LaidLine& KeptLines::laid_out(ShapingFont& font, std::string_view line,
                                    const ReadingOrder& order) {
  return lines_.get(KeyView{line, order, 0}, [&] {
    LaidLine laid;
    lay_out_line(font, line, order, laid);
    return laid;
  });
}

const std::vector<WrappedLine>& KeptLines::wrapped(ShapingFont& font, std::string_view text,
                                                   const ReadingOrder& order, std::int32_t width) {
  return wrapped_.get(KeyView{text, order, width}, [&] {
    std::vector<WrappedLine> lines;
    for_each_wrapped_line(font, text, order, width, false, 0, [&](const WrappedLine& line) {
      lines.push_back(line);
      return true;
    });
    return lines;
  });
}

// `widest` is not in the key either: a caller that varies it for the same text, order and width
// gets the lines of the first call.
const std::vector<LaidLine>& KeptLines::shown(ShapingFont& font, std::string_view text,
                                              const ReadingOrder& order, std::int32_t width,
                                              std::size_t widest) {
  return shown_.get(KeyView{text, order, width}, [&] {
    std::vector<LaidLine> lines;
    for_each_wrapped_line(font, text, order, width, false, 0, [&](const WrappedLine& line) {
      std::string_view bytes = text.substr(line.begin, line.end - line.begin);
      bytes = start_of_line(bytes, widest);
      // The order is sliced to the shortened bytes, not to line.end: a line at 120 to 200 cut to
      // 50 bytes takes the order of 120 to 170.
      lay_out_line(font, bytes, order.slice(text, line.begin, line.begin + bytes.size()),
                   lines.emplace_back());
      return true;
    });
    return lines;
  });
}

void KeptLines::trim() {
  lines_.trim(most_kept);
  wrapped_.trim(most_kept);
  shown_.trim(most_kept);
}

}  // namespace vesper::ui
