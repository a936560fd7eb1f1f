#pragma once
// A long text's lines as laid out once and kept between frames, for a text too long to measure in
// every frame (the Info window's record of a server with a long history, a long message).

#include <cstdint>
#include <string>
#include <vector>

struct ImFont;

namespace vesper::ui {

struct TextLayout {
  struct Line {
    std::uint32_t begin = 0, end = 0;  // bytes of the text; the blanks after a wrap are in neither
    float width = 0;
  };
  std::vector<Line> lines;
  std::size_t text_size = 0;  // of the text laid out
  float width = 0;            // of the widest line, rounded up to whole pixels
  float wrap_width = 0;
  const ImFont* font = nullptr;
  float font_size = 0;
};

// A text the GUI keeps between frames with its layout, under a name of its choosing; `head` and
// the counts are for its owner to tell whether it still holds.
struct KeptText {
  std::string text;
  TextLayout layout;
  std::string head;
  std::uint64_t generation = 0;
  std::size_t items = 0;
  std::int64_t last_item_id = 0;
  bool visited = false;  // in this frame: texts not visited any more are dropped
};

// The layout of a long text its owner keeps itself, while it is drawn in every frame; a lasting one
// (a long message's) also while out of view, so that its room shows again at once: the few seen
// last are kept.
struct KeptLayout {
  TextLayout layout;
  bool visited = false;  // in this frame
  bool lasting = false;
  std::uint64_t frames_unseen = 0;
};

}  // namespace vesper::ui
