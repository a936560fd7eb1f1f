#pragma once
// A VesperApp drawn by the headless GUI, its jobs on a multi-threaded runtime, and the GUI's log
// captured beside the frame step's (both outlive the jobs' threads).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "app/app_fixture.hpp"
#include "app/servers.hpp"
#include "ui/headless_gui.hpp"

namespace vesper::testing_support {

class GuiTest : public AppTest {
 protected:
  HeadlessGui gui;

  void frame() { gui.frame(app); }
  bool click(std::string_view label, std::string_view window = {},
             std::optional<ui::WidgetKind> kind = std::nullopt) {
    return gui.click(app, label, window, kind);
  }
  bool right_click(std::string_view label, std::string_view window = {},
                   std::optional<ui::WidgetKind> kind = std::nullopt) {
    return gui.right_click(app, label, window, kind);
  }
  bool type(std::string_view field, std::string_view window, std::string_view text) {
    return gui.type(app, field, window, text);
  }

  template <class Done>
  bool gui_frames_until(Done done, std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    return gui.frames_until(app, driver, done, bound);
  }

  bool gui_logged(spdlog::level::level_enum level, const std::string& text) {
    return gui_frames_until([&] { return gui_log.count(level, text) > 0; });
  }

  // Labels of one kind drawn in a window, in drawing order.
  std::vector<std::string> labels(ui::WidgetKind kind, std::string_view window) const {
    return gui.record.labels(kind, window);
  }

  // Labels of one kind in a window, ordered by their position from left to right.
  std::vector<std::string> left_to_right(ui::WidgetKind kind, std::string_view window) const {
    std::vector<ui::WidgetRecord> found;
    for (const auto& widget : gui.record.widgets) {
      if (widget.kind == kind && widget.window == window) found.push_back(widget);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.rect.x < b.rect.x; });
    std::vector<std::string> names;
    for (const auto& widget : found)
      names.push_back(widget.label);
    return names;
  }

  // A room opens at its end; a test of what its top shows scrolls there as the user would.
  void scroll_messages_to_top() {
    const auto* panel = gui.record.find("message_panel", ui::WidgetKind::window);
    ASSERT_NE(panel, nullptr);
    ImGui::GetIO().MousePos = ImVec2(panel->rect.centre_x(), panel->rect.centre_y());
    ImGui::GetIO().AddMouseWheelEvent(0, 1e6f);
    frame();
    frame();
  }

  // The record of the text field named `field` in `window`.
  std::string field_text(std::string_view field, std::string_view window) const {
    const auto* widget = gui.record.find(field, ui::WidgetKind::text_field, window);
    return widget ? widget->text : "<no such field>";
  }
};

// The development servers in memory and a fresh application drawn headless, for tests that walk a
// whole road through the interface.
class GuiRoadTest : public ::testing::Test {
 protected:
  template <class Done>
  bool frames_until(Done done) {
    return gui.frames_until(app, driver, done);
  }

  DevServers servers;
  LogCapture app_log;
  FrameDriver driver;
  app::VesperApp app{driver.runtime()};
  HeadlessGui gui;
};

}  // namespace vesper::testing_support
