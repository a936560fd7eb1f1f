// Input handed to Dear ImGui a few events a frame: a shortcut whose modifier is let go before its
// key, and keys tapped faster than frames come, are all seen as typed.
#include "src/shell/input_pacing.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

namespace vesper::shell {
namespace {

class InputPacing : public ::testing::Test {
 protected:
  InputPacing() : context_(ImGui::CreateContext()) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(400, 300);
    io.DeltaTime = 1.0f / 60;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  }
  ~InputPacing() override { ImGui::DestroyContext(context_); }

  // Draws frames until the queue is empty; what each frame saw of A, as "A" or "ctrl+A" for a
  // press and "-" for a frame without one.
  std::vector<std::string> frames_until_drained(bool paced) {
    std::vector<std::string> seen;
    for (int frame = 0; frame < 20; ++frame) {
      if (paced) {
        new_frame_with_paced_input();
      } else {
        ImGui::NewFrame();
      }
      if (ImGui::IsKeyPressed(ImGuiKey_A, false)) {
        seen.push_back(ImGui::GetIO().KeyCtrl ? "ctrl+A" : "A");
      } else {
        seen.push_back("-");
      }
      ImGui::Render();
      if (!input_still_queued()) break;
    }
    return seen;
  }

  ImGuiContext* context_;
};

struct Press {
  ImGuiKey key;
  bool down;
};

TEST_F(InputPacing, ShortcutsAndQuickTapsArriveWhole) {
  struct Case {
    const char* name;
    bool ctrl_held_before;      // pressed and seen in an earlier frame
    std::vector<Press> events;  // all queued before one frame
    std::vector<std::string> pressed;
  };
  const Case cases[] = {
      {"modifier let go first",
       true,
       {{ImGuiKey_A, true}, {ImGuiMod_Ctrl, false}, {ImGuiKey_A, false}},
       {"ctrl+A"}},
      {"whole shortcut in one frame",
       false,
       {{ImGuiMod_Ctrl, true}, {ImGuiKey_A, true}, {ImGuiMod_Ctrl, false}, {ImGuiKey_A, false}},
       {"ctrl+A"}},
      {"key let go first",
       true,
       {{ImGuiKey_A, true}, {ImGuiKey_A, false}, {ImGuiMod_Ctrl, false}},
       {"ctrl+A"}},
      {"two taps",
       false,
       {{ImGuiKey_A, true}, {ImGuiKey_A, false}, {ImGuiKey_A, true}, {ImGuiKey_A, false}},
       {"A", "A"}},
  };
  for (const Case& c : cases) {
    if (c.ctrl_held_before) {
      ImGui::GetIO().AddKeyEvent(ImGuiMod_Ctrl, true);
      frames_until_drained(true);
    }
    for (const Press& press : c.events)
      ImGui::GetIO().AddKeyEvent(press.key, press.down);
    std::vector<std::string> pressed;
    for (const std::string& frame : frames_until_drained(true)) {
      if (frame != "-") pressed.push_back(frame);
    }
    EXPECT_EQ(pressed, c.pressed) << c.name;
    EXPECT_FALSE(input_still_queued()) << c.name;
  }
}

// Without the pacing the first case loses its ctrl (as xdotool's "key ctrl+a" did in the real
// window): what the test above guards against.
TEST_F(InputPacing, DearImGuiAloneSeesTheKeyWithoutItsModifier) {
  ImGuiIO& io = ImGui::GetIO();
  io.AddKeyEvent(ImGuiMod_Ctrl, true);
  frames_until_drained(false);
  io.AddKeyEvent(ImGuiKey_A, true);
  io.AddKeyEvent(ImGuiMod_Ctrl, false);
  io.AddKeyEvent(ImGuiKey_A, false);
  const std::vector<std::string> seen = frames_until_drained(false);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "A"), 1);
}

}  // namespace
}  // namespace vesper::shell
