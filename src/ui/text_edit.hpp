#pragma once
// The editing of a text, in its logical order: a caret and the other end of a selection, moves by
// grapheme cluster and by word, and changes that can be undone. Knows nothing of how the text is
// shown; a field finds carets by position and line (multiline_field.cpp).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vesper::ui {

class TextEditor {
 public:
  // Bytes of the text: where the caret stands, and the selection's other end (the caret itself
  // when nothing is selected).
  std::size_t caret() const { return caret_; }
  std::size_t anchor() const { return anchor_; }
  bool has_selection() const { return caret_ != anchor_; }
  std::pair<std::size_t, std::size_t> selection() const;
  std::string selected(std::string_view text) const;

  // Takes in a text changed by someone else since the editor last saw it (emptied after a send,
  // a failed send's text given back): the caret goes to its end, nothing is selected, and nothing
  // before it can be undone. True if it had changed.
  bool follow(std::string_view text);

  // Puts the caret at the cluster boundary at or before `at`; with `extend`, the selection keeps
  // its other end.
  void place(std::string_view text, std::size_t at, bool extend);
  void select(std::string_view text, std::size_t from, std::size_t to);
  void select_all(std::string_view text) { select(text, 0, text.size()); }
  // One grapheme cluster, or one word, forwards or backwards in the logical order. Without
  // `extend` a selection collapses to its end in that direction instead.
  void move_by_cluster(std::string_view text, bool forward, bool extend);
  void move_by_word(std::string_view text, bool forward, bool extend);
  // The word (or the blanks, or the sign) at `at`, for a double click.
  std::pair<std::size_t, std::size_t> word_at(std::string_view text, std::size_t at) const;

  // Changes: each replaces the selection, if any. What is typed joins what was typed just before
  // it, to be undone together: letters with letters, blanks with blanks. Erasing without a
  // selection takes a whole cluster (a flag, a family, a letter with its marks), or a word.
  void insert(std::string& text, std::string_view typed, bool typing = true);
  void erase(std::string& text, bool forward, bool word);
  bool undo(std::string& text);
  bool redo(std::string& text);

 private:
  struct Change {
    std::size_t at = 0;
    std::string removed, inserted;
    std::size_t caret_before = 0, anchor_before = 0;
    bool typing = false;  // typed text, which may join the change before it
  };
  void replace(std::string& text, std::size_t from, std::size_t to, std::string_view with,
               bool typing);
  void apply(std::string& text, const Change& change, bool forwards);

  std::size_t caret_ = 0, anchor_ = 0;
  std::vector<Change> undone_, done_;
  std::string seen_;  // the text as the editor last left it or took it in
};

}  // namespace vesper::ui
