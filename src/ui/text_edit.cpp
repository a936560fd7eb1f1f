/*
 * Moves a caret and a selection through a text the caller owns, and changes that text in steps
 * that can be undone. Positions are byte offsets, brought to grapheme cluster boundaries when set
 * from outside. Typing and erasing both go through replace, which records a Change and has apply
 * carry it out; undo and redo pass those records between done_ and undone_ and run apply in one
 * direction or the other. Those offsets fit only the text last seen, so after a change made
 * elsewhere follow has to run before the other methods.
 */
#include "src/ui/text_edit.hpp"

#include <utf8proc.h>

#include <algorithm>

#include "src/ui/graphemes.hpp"
#include "src/ui/utf8.hpp"

namespace vesper::ui {
namespace {

// Undo steps kept; older ones go.
constexpr std::size_t most_undo_steps = 200;

enum class Kind { word, blank, other };

// What the cluster at `at` is, by its first character: letters, marks, digits and joining
// punctuation make words.
Kind kind_at(std::string_view text, std::size_t at) {
  const char32_t c = next_character(text, at);
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
    case UTF8PROC_CATEGORY_PC:
      return Kind::word;
    case UTF8PROC_CATEGORY_ZS:
    case UTF8PROC_CATEGORY_ZL:
    case UTF8PROC_CATEGORY_ZP:
    // Newlines and tabs are control characters, so they count as blanks.
    case UTF8PROC_CATEGORY_CC:
      return Kind::blank;
    default:
      return Kind::other;
  }
}

// The cluster boundary at or before `at`.
std::size_t boundary_at_or_before(std::string_view text, std::size_t at) {
  at = std::min(at, text.size());
  if (at == 0 || at == text.size()) return at;
  const std::size_t before = previous_grapheme_boundary(text, at);
  const std::size_t after = next_grapheme_boundary(text, before);
  // When `at` is itself a boundary, the cluster before it ends exactly there. With a cluster in
  // bytes 3 to 7, 7 stays 7, while 5 lies inside and goes back to 3.
  return after <= at ? after : before;
}

// From `at`, the end of the word after any blanks and signs (forwards), or its start before them
// (backwards), as GTK's fields move with Ctrl and an arrow.
std::size_t word_end(std::string_view text, std::size_t at, bool forward) {
  // In "ab, cd", forwards from 2 skips the comma and the blank and stops at 6; backwards from 6
  // gives 4, and from 4 gives 0.
  if (forward) {
    while (at < text.size() && kind_at(text, at) != Kind::word)
      at = next_grapheme_boundary(text, at);
    while (at < text.size() && kind_at(text, at) == Kind::word)
      at = next_grapheme_boundary(text, at);
    return at;
  }
  while (at > 0 && kind_at(text, previous_grapheme_boundary(text, at)) != Kind::word)
    at = previous_grapheme_boundary(text, at);
  while (at > 0 && kind_at(text, previous_grapheme_boundary(text, at)) == Kind::word)
    at = previous_grapheme_boundary(text, at);
  return at;
}

}  // namespace

std::pair<std::size_t, std::size_t> TextEditor::selection() const {
  return {std::min(caret_, anchor_), std::max(caret_, anchor_)};
}

std::string TextEditor::selected(std::string_view text) const {
  const auto [from, to] = selection();
  // The offsets may be left over from a longer text that follow has not yet taken in.
  if (to > text.size()) return {};
  return std::string(text.substr(from, to - from));
}

bool TextEditor::follow(std::string_view text) {
  if (text == seen_) return false;
  seen_ = text;
  caret_ = anchor_ = text.size();
  // Recorded changes hold offsets into the old text and would cut the new one in the wrong places.
  done_.clear();
  undone_.clear();
  return true;
}

void TextEditor::place(std::string_view text, std::size_t at, bool extend) {
  caret_ = boundary_at_or_before(text, at);
  if (!extend) anchor_ = caret_;
}

void TextEditor::select(std::string_view text, std::size_t from, std::size_t to) {
  // `from` may lie after `to`: the caret then stands at the selection's start, and selection()
  // puts the two in order.
  anchor_ = boundary_at_or_before(text, from);
  caret_ = boundary_at_or_before(text, to);
}

void TextEditor::move_by_cluster(std::string_view text, bool forward, bool extend) {
  if (has_selection() && !extend) {
    const auto [from, to] = selection();
    caret_ = anchor_ = forward ? to : from;
    return;
  }
  if (forward && caret_ < text.size()) {
    caret_ = next_grapheme_boundary(text, caret_);
  } else if (!forward && caret_ > 0) {
    caret_ = previous_grapheme_boundary(text, caret_);
  }
  if (!extend) anchor_ = caret_;
}

void TextEditor::move_by_word(std::string_view text, bool forward, bool extend) {
  caret_ = word_end(text, caret_, forward);
  if (!extend) anchor_ = caret_;
}

std::pair<std::size_t, std::size_t> TextEditor::word_at(std::string_view text,
                                                        std::size_t at) const {
  at = boundary_at_or_before(text, at);
  // Past the last cluster there is nothing to classify, so the end of the text counts as its last
  // cluster.
  if (at >= text.size()) {
    if (at == 0) return {0, 0};
    at = previous_grapheme_boundary(text, at);
  }
  const Kind kind = kind_at(text, at);
  std::size_t from = at, to = next_grapheme_boundary(text, at);
  // Signs are not gathered: in "a--b" each dash is a word of its own, while a stretch of blanks is
  // taken whole.
  if (kind == Kind::other) return {from, to};
  while (from > 0 && kind_at(text, previous_grapheme_boundary(text, from)) == kind)
    from = previous_grapheme_boundary(text, from);
  while (to < text.size() && kind_at(text, to) == kind)
    to = next_grapheme_boundary(text, to);
  return {from, to};
}

void TextEditor::insert(std::string& text, std::string_view typed, bool typing) {
  // With nothing selected both ends are the caret, and this is a plain insertion.
  const auto [from, to] = selection();
  replace(text, from, to, typed, typing);
}

void TextEditor::erase(std::string& text, bool forward, bool word) {
  if (has_selection()) {
    const auto [from, to] = selection();
    replace(text, from, to, {}, false);
    return;
  }
  std::size_t other = caret_;
  if (word) {
    other = word_end(text, caret_, forward);
  } else if (forward && caret_ < text.size()) {
    other = next_grapheme_boundary(text, caret_);
  } else if (!forward && caret_ > 0) {
    other = previous_grapheme_boundary(text, caret_);
  }
  // At either end of the text nothing is left to erase, and no empty undo step is recorded.
  if (other == caret_) return;
  replace(text, std::min(caret_, other), std::max(caret_, other), {}, false);
}

void TextEditor::replace(std::string& text, std::size_t from, std::size_t to, std::string_view with,
                         bool typing) {
  if (from == to && with.empty()) return;
  // Recorded before apply, which moves the caret and overwrites the removed bytes.
  Change change{from, text.substr(from, to - from), std::string(with), caret_, anchor_, typing};
  // Undone changes fit only the text they were taken back from, so a new change ends redoing.
  undone_.clear();
  // Letters typed one after another are undone together, and so are blanks.
  const auto blank = [](char c) { return c == ' ' || c == '\n' || c == '\t'; };
  Change* last = done_.empty() ? nullptr : &done_.back();
  // Joining needs a pure insertion that starts where the last one ended: after "ab" typed at 4,
  // only one at 6 joins. Typing "hi there" letter by letter leaves three steps: "hi", the blank
  // and "there".
  const bool joins = typing && from == to && !with.empty() && last && last->typing &&
                     last->at + last->inserted.size() == from && !last->inserted.empty() &&
                     blank(last->inserted.back()) == blank(with.front());
  apply(text, change, true);
  if (joins) {
    // The step keeps its first caret and anchor, so undoing it returns to where the typing began.
    last->inserted += change.inserted;
  } else {
    done_.push_back(std::move(change));
    if (done_.size() > most_undo_steps) done_.erase(done_.begin());
  }
  // Marks the change as the editor's own; otherwise the next follow would take it for someone
  // else's and drop the history.
  seen_ = text;
}

void TextEditor::apply(std::string& text, const Change& change, bool forwards) {
  const std::string& out = forwards ? change.removed : change.inserted;
  const std::string& in = forwards ? change.inserted : change.removed;
  // Each change must meet the text exactly as it was just after it (undoing) or just before it
  // (redoing), hence last in, first out.
  text.replace(change.at, out.size(), in);
  if (forwards) {
    caret_ = anchor_ = change.at + in.size();
  } else {
    // Brings back the selection too, if the change had replaced one.
    caret_ = change.caret_before;
    anchor_ = change.anchor_before;
  }
}

bool TextEditor::undo(std::string& text) {
  if (done_.empty()) return false;
  Change change = std::move(done_.back());
  done_.pop_back();
  apply(text, change, false);
  undone_.push_back(std::move(change));
  seen_ = text;
  return true;
}

bool TextEditor::redo(std::string& text) {
  if (undone_.empty()) return false;
  Change change = std::move(undone_.back());
  undone_.pop_back();
  apply(text, change, true);
  // Needs no limit here: undone steps came out of done_, so the two together never hold more than
  // most_undo_steps.
  done_.push_back(std::move(change));
  seen_ = text;
  return true;
}

}  // namespace vesper::ui
