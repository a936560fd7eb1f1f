#pragma once
// Lines laid out in a font (text_lines.hpp), kept by their text and reading order: a text in view
// is wrapped and put in display order once, not in every frame. Only what is drawn is kept; a text
// measured once (the message list's layout of a long history) is not.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "src/ui/text_lines.hpp"

namespace vesper::ui {

class KeptLines {
 public:
  // `line` (no line breaks in it) in display order.
  const LaidLine& laid_out(ShapingFont& font, std::string_view line, const ReadingOrder& order);
  // The lines of `text` wrapped at `width` (1/64 pixel), a final line break starting no line.
  const std::vector<WrappedLine>& wrapped(ShapingFont& font, std::string_view text,
                                          const ReadingOrder& order, std::int32_t width);
  // Those lines in display order, each laid out from the bytes it shows (at most `widest` of
  // them), for a text drawn whole.
  const std::vector<LaidLine>& shown(ShapingFont& font, std::string_view text,
                                     const ReadingOrder& order, std::int32_t width,
                                     std::size_t widest);
  // Between frames: once many are kept, those not asked for since the last time go. What was
  // handed out holds until then.
  void trim();

 private:
  struct Key {
    std::string text;
    ReadingOrder order;
    std::int32_t width = 0;
  };
  struct KeyView {
    std::string_view text;
    const ReadingOrder& order;
    std::int32_t width = 0;
  };
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(const KeyView& key) const;
    std::size_t operator()(const Key& key) const {
      return (*this)(KeyView{key.text, key.order, key.width});
    }
  };
  struct Equal {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.width == b.width && a.order == b.order &&
             std::string_view(a.text) == std::string_view(b.text);
    }
  };
  template <class Value>
  struct Generations {
    std::unordered_map<Key, Value, Hash, Equal> now, before;
    template <class Make>
    const Value& get(const KeyView& key, Make make);
    void trim(std::size_t most);
  };

  Generations<LaidLine> lines_;
  Generations<std::vector<WrappedLine>> wrapped_;
  Generations<std::vector<LaidLine>> shown_;
};

}  // namespace vesper::ui
