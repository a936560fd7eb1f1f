#pragma once
// Dear ImGui without a window or renderer, for tests of the panels: frames are drawn from a
// VesperApp, input is synthetic (pointer moves, clicks, typed text, keys), and each frame's record
// tells what was drawn and where, so a test clicks a button by its label.

#include <imgui.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "app/frame_driver.hpp"
#include "src/app/vesper_app.hpp"
#include "src/ui/context.hpp"
#include "src/ui/gui/update.hpp"
#include "src/ui/record.hpp"

namespace vesper::testing_support {

class HeadlessGui {
 public:
  explicit HeadlessGui(float width = 1000, float height = 700) {
    imgui_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60;
    // Clicks come a few frames apart; none of them is meant as a double click.
    io.MouseDoubleClickTime = 0;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int atlas_width = 0, atlas_height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &atlas_width, &atlas_height);
    context.record = &record;
  }
  ~HeadlessGui() { ImGui::DestroyContext(imgui_); }
  HeadlessGui(const HeadlessGui&) = delete;
  HeadlessGui& operator=(const HeadlessGui&) = delete;

  // One frame as the shell draws it: the frame step, then every panel.
  void frame(app::VesperApp& app) {
    context.frame_wanted = false;  // as the shell takes it after each frame
    ImGui::NewFrame();
    ui::gui::update(app, context);
    ImGui::Render();
  }

  // Draws frames until `done` holds, waiting between them for a job's wake (or a short while, as
  // an idle window draws again); false when `bound` passes first.
  template <class Done>
  bool frames_until(app::VesperApp& app, FrameDriver& driver, Done done,
                    std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    for (;;) {
      frame(app);
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= give_up) return false;
      driver.wait_for_wake(std::chrono::milliseconds(50));
    }
  }

  // Presses and releases the left button over the widget (found in the last frame's record);
  // false when no such widget was drawn.
  bool click(app::VesperApp& app, std::string_view label, std::string_view window = {},
             std::optional<ui::WidgetKind> kind = std::nullopt) {
    const ui::WidgetRecord* widget = record.find(label, kind, window);
    if (!widget) return false;
    const ImVec2 at(widget->rect.centre_x(), widget->rect.centre_y());
    click_at(app, at);
    return true;
  }

  // The same with the right button, which opens a widget's context menu.
  bool right_click(app::VesperApp& app, std::string_view label, std::string_view window = {},
                   std::optional<ui::WidgetKind> kind = std::nullopt) {
    const ui::WidgetRecord* widget = record.find(label, kind, window);
    if (!widget) return false;
    click_at(app, ImVec2(widget->rect.centre_x(), widget->rect.centre_y()), ImGuiMouseButton_Right);
    return true;
  }

  void click_at(app::VesperApp& app, ImVec2 at, ImGuiMouseButton button = ImGuiMouseButton_Left) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame(app);
    io.MouseDown[button] = true;
    frame(app);
    io.MouseDown[button] = false;
    frame(app);
  }

  // Clicks into the field and types the text into it, as typing or pasting would arrive.
  bool type(app::VesperApp& app, std::string_view field, std::string_view window,
            std::string_view text) {
    if (!click(app, field, window, ui::WidgetKind::text_field)) return false;
    ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
    frame(app);
    frame(app);
    return true;
  }

  // Presses and releases a key with modifiers held, a frame each, as the shell hands them over.
  void press(app::VesperApp& app, ImGuiKey key, std::initializer_list<ImGuiKey> modifiers = {}) {
    ImGuiIO& io = ImGui::GetIO();
    for (const ImGuiKey modifier : modifiers)
      io.AddKeyEvent(modifier, true);
    io.AddKeyEvent(key, true);
    frame(app);
    io.AddKeyEvent(key, false);
    for (const ImGuiKey modifier : modifiers)
      io.AddKeyEvent(modifier, false);
    frame(app);
  }

  // Selects everything in the field and deletes it.
  bool clear(app::VesperApp& app, std::string_view field, std::string_view window) {
    if (!click(app, field, window, ui::WidgetKind::text_field)) return false;
    ImGuiIO& io = ImGui::GetIO();
    io.AddKeyEvent(ImGuiMod_Ctrl, true);
    io.AddKeyEvent(ImGuiKey_A, true);
    frame(app);
    io.AddKeyEvent(ImGuiKey_A, false);
    io.AddKeyEvent(ImGuiMod_Ctrl, false);
    io.AddKeyEvent(ImGuiKey_Backspace, true);
    frame(app);
    io.AddKeyEvent(ImGuiKey_Backspace, false);
    frame(app);
    return true;
  }

  // Moves the pointer away so no hover lingers, and drops the keyboard focus.
  void release(app::VesperApp& app) {
    ImGui::GetIO().MousePos = ImVec2(-1, -1);
    frame(app);
  }

  bool shows(std::string_view label, std::optional<ui::WidgetKind> kind = std::nullopt,
             std::string_view window = {}) const {
    return record.find(label, kind, window) != nullptr;
  }

  ui::FrameRecord record;
  ui::Context context;

 private:
  ImGuiContext* imgui_ = nullptr;
};

}  // namespace vesper::testing_support
