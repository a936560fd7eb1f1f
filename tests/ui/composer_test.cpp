// The composer's editing, drawn headless (Dear ImGui's built-in font, a glyph per character): arrow
// keys in the text's logical order, Backspace taking whole clusters, the selection copied and
// pasted as the text is stored, undo, and the field growing with the lines its text wraps into.

#include <gtest/gtest.h>
#include <imgui.h>

#include <initializer_list>
#include <string>

#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ui::WidgetKind;

constexpr const char* composer = "Send a message...";

class Composer : public GuiTest {
 protected:
  // The composer has the keyboard, emptied.
  void start() {
    frame();
    ASSERT_TRUE(gui.clear(app, composer, "message_panel"));
  }

  void press(ImGuiKey key, std::initializer_list<ImGuiKey> modifiers = {}, int times = 1) {
    for (int i = 0; i < times; ++i)
      gui.press(app, key, modifiers);
  }

  void type_on(std::string_view text) {
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    frame();
  }
};

TEST_F(Composer, ArrowsMoveInTheTextsOrderAndBackspaceTakesWholeClusters) {
  start();
  type_on("abc");
  press(ImGuiKey_LeftArrow, {}, 2);
  type_on("X");
  EXPECT_EQ(app.message_text, "aXbc");

  // In a paragraph that reads from the right, the right arrow goes towards the text's start.
  ASSERT_TRUE(gui.clear(app, composer, "message_panel"));
  type_on("\u05D0\u05D1\u05D2");
  press(ImGuiKey_RightArrow);
  type_on("X");
  EXPECT_EQ(app.message_text, "\u05D0\u05D1X\u05D2");
  press(ImGuiKey_LeftArrow);
  type_on("Y");
  EXPECT_EQ(app.message_text, "\u05D0\u05D1X\u05D2Y");

  ASSERT_TRUE(gui.clear(app, composer, "message_panel"));
  type_on("a\U0001F1EF\U0001F1F5\U0001F468\u200D\U0001F469\u200D\U0001F467b");
  press(ImGuiKey_LeftArrow);
  press(ImGuiKey_Backspace);
  EXPECT_EQ(app.message_text, "a\U0001F1EF\U0001F1F5b");
  press(ImGuiKey_Backspace);
  EXPECT_EQ(app.message_text, "ab");
  press(ImGuiKey_Delete);
  EXPECT_EQ(app.message_text, "a");
}

TEST_F(Composer, TheSelectionIsCopiedAndPastedAsTheTextIsStored) {
  start();
  const std::string text = "\u05E9\u05DC\u05D5\u05DD world";
  type_on(text);
  press(ImGuiKey_Home);
  press(ImGuiKey_End, {ImGuiMod_Shift});
  press(ImGuiKey_C, {ImGuiMod_Ctrl});
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), text);
  press(ImGuiKey_End);
  press(ImGuiKey_V, {ImGuiMod_Ctrl});
  EXPECT_EQ(app.message_text, text + text);
  // Cut takes the selection out. Shift and the arrows select cluster by cluster, the right arrow
  // towards the start in this paragraph, which reads from the right.
  press(ImGuiKey_RightArrow, {ImGuiMod_Shift}, 5);
  press(ImGuiKey_X, {ImGuiMod_Ctrl});
  EXPECT_EQ(app.message_text, text + "\u05E9\u05DC\u05D5\u05DD ");
  EXPECT_EQ(std::string(ImGui::GetClipboardText()), "world");
}

TEST_F(Composer, UndoTakesBackWhatWasTypedAndRedoPutsItAgain) {
  start();
  type_on("hello");
  type_on(" ");
  type_on("there");
  press(ImGuiKey_Z, {ImGuiMod_Ctrl});
  EXPECT_EQ(app.message_text, "hello ");
  press(ImGuiKey_Z, {ImGuiMod_Ctrl}, 2);
  EXPECT_EQ(app.message_text, "");
  press(ImGuiKey_Y, {ImGuiMod_Ctrl});
  EXPECT_EQ(app.message_text, "hello");
  press(ImGuiKey_Z, {ImGuiMod_Ctrl, ImGuiMod_Shift});
  EXPECT_EQ(app.message_text, "hello ");
}

TEST_F(Composer, ALongLineWrapsAtTheFieldsWidthAndTheFieldGrows) {
  frame();
  const auto* empty = gui.record.find(composer, WidgetKind::text_field);
  ASSERT_TRUE(empty);
  const float one_row = empty->rect.height;
  std::string text;
  while (text.size() < 400)
    text += "words that wrap ";
  app.message_text = text;
  frame();
  const auto* grown = gui.record.find(composer, WidgetKind::text_field);
  EXPECT_GT(grown->rect.height, 2 * one_row);
  EXPECT_EQ(grown->rect.width, empty->rect.width);
}

}  // namespace
}  // namespace vesper::testing_support
