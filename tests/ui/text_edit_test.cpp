// The editing of a text in its logical order: whole clusters taken by Backspace and Delete, moves
// by cluster and word, and undo.

#include "src/ui/text_edit.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vesper::ui {
namespace {

// An editor that has seen `text`, its caret at `at`.
TextEditor editing(std::string& text, std::size_t at) {
  TextEditor editor;
  editor.follow(text);
  editor.place(text, at, false);
  return editor;
}

TEST(TextEditor, BackspaceAndDeleteTakeWholeClusters) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t caret;
    bool forward;
    const char* left;
  };
  const std::string conjunct = "क्ष";
  const Case cases[] = {
      {"a flag", "a🇯🇵", 9, false, "a"},
      {"a thumb with its skin tone", "👍🏽!", 0, true, "!"},
      {"a family", "x👨‍👩‍👧", 19, false, "x"},
      {"a letter with its mark", "e\u0301e\u0301", 3, false, "e\u0301"},
      {"a Devanagari conjunct", conjunct + "a", conjunct.size(), false, "a"},
      {"a heart with its selector", "❤️", 0, true, ""},
      {"a line break", "a\r\nb", 1, true, "ab"},
      {"nothing before the start", "ab", 0, false, "ab"},
      {"nothing after the end", "ab", 2, true, "ab"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    TextEditor editor = editing(text, c.caret);
    editor.erase(text, c.forward, false);
    EXPECT_EQ(text, c.left) << c.what;
  }
}

TEST(TextEditor, MovesStepOverWholeClusters) {
  std::string text = "a🇯🇵👨‍👩‍👧b";
  TextEditor editor = editing(text, 0);
  std::vector<std::size_t> stops;
  for (int i = 0; i < 5; ++i) {
    editor.move_by_cluster(text, true, false);
    stops.push_back(editor.caret());
  }
  EXPECT_EQ(stops, (std::vector<std::size_t>{1, 9, 27, 28, 28}));
  editor.move_by_cluster(text, false, true);
  editor.move_by_cluster(text, false, true);
  EXPECT_EQ(editor.selected(text), "👨‍👩‍👧b");
  // Without Shift a selection collapses to its end in the direction moved.
  editor.move_by_cluster(text, true, false);
  EXPECT_EQ(editor.caret(), 28u);
  EXPECT_FALSE(editor.has_selection());
  // A place inside a cluster is taken to its start.
  editor.place(text, 5, false);
  EXPECT_EQ(editor.caret(), 1u);
}

TEST(TextEditor, WordsAreCrossedToTheirEndsAndTakenWhole) {
  std::string text = "hello, world  again";
  TextEditor editor = editing(text, 0);
  std::vector<std::size_t> forward, backward;
  for (int i = 0; i < 3; ++i) {
    editor.move_by_word(text, true, false);
    forward.push_back(editor.caret());
  }
  for (int i = 0; i < 3; ++i) {
    editor.move_by_word(text, false, false);
    backward.push_back(editor.caret());
  }
  EXPECT_EQ(forward, (std::vector<std::size_t>{5, 12, 19}));
  EXPECT_EQ(backward, (std::vector<std::size_t>{14, 7, 0}));
  editor.place(text, 12, false);
  editor.erase(text, false, true);
  EXPECT_EQ(text, "hello,   again");
  EXPECT_EQ(editor.word_at(text, 2), (std::pair<std::size_t, std::size_t>{0, 5}));
  EXPECT_EQ(editor.word_at(text, 7), (std::pair<std::size_t, std::size_t>{6, 9}));
}

TEST(TextEditor, TypingReplacesTheSelectionAndUndoesAWordAtATime) {
  std::string text = "one two";
  TextEditor editor = editing(text, 0);
  editor.select(text, 4, 7);
  editor.insert(text, "t");
  editor.insert(text, "e");
  editor.insert(text, "n");
  EXPECT_EQ(text, "one ten");
  editor.insert(text, " ");
  editor.insert(text, "x");
  EXPECT_EQ(text, "one ten x");
  EXPECT_TRUE(editor.undo(text));
  EXPECT_EQ(text, "one ten ");
  EXPECT_TRUE(editor.undo(text));
  EXPECT_EQ(text, "one ten");
  EXPECT_TRUE(editor.undo(text));
  EXPECT_EQ(text, "one two");
  EXPECT_EQ(editor.selected(text), "two");  // the selection typed over comes back
  EXPECT_FALSE(editor.undo(text));
  EXPECT_TRUE(editor.redo(text));
  EXPECT_EQ(text, "one ten");
  EXPECT_EQ(editor.caret(), 7u);
}

// A text changed from outside (emptied by a send) starts the editing afresh: a sent message is
// never brought back by undo.
TEST(TextEditor, ATextChangedFromOutsideCannotBeUndoneIntoTheOldOne) {
  std::string text;
  TextEditor editor = editing(text, 0);
  editor.insert(text, "sent");
  text.clear();
  EXPECT_TRUE(editor.follow(text));
  EXPECT_FALSE(editor.undo(text));
  EXPECT_EQ(text, "");
  text = "given back";
  EXPECT_TRUE(editor.follow(text));
  EXPECT_EQ(editor.caret(), text.size());
  EXPECT_FALSE(editor.follow(text));
}

}  // namespace
}  // namespace vesper::ui
