// The window at its least size and larger, drawn headless: the composer whole and usable, the
// message view keeping 40 % of the width however the panels are dragged, the panels shrinking in
// proportion with the window, and every floating window inside the main window.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/recent_log.hpp"
#include "src/ui/layout.hpp"
#include "ui/gui_fixture.hpp"

namespace vesper::testing_support {
namespace {

using ui::WidgetKind;

struct WindowSize {
  float width, height;
};
// Kept from smallest to largest, because some tests pick by index: sizes[0] is the tightest case
// and sizes[2] the roomiest.
const WindowSize sizes[] = {{500, 300}, {720, 500}, {1920, 1080}};

// Compares all four edges, each allowed to stick out by the slack: in an outer rect ending at 500,
// a right edge at 500.4 passes and one at 500.6 fails.
bool inside(const ui::Rect& inner, const ui::Rect& outer) {
  constexpr float slack = 0.5f;  // rounding of window positions
  return inner.x >= outer.x - slack && inner.y >= outer.y - slack &&
         inner.right() <= outer.right() + slack && inner.bottom() <= outer.bottom() + slack;
}

class WindowSizes : public GuiTest {
 protected:
  void SetUp() override {
    sign_in_locally();
    auto lobby = server("lobby");
    lobby.is_admin = true;
    lobby.rooms = {room(1, "general")};
    for (int i = 1; i <= 40; ++i)
      lobby.messages.push_back(text_message(i, "message " + std::to_string(i)));
    // The vector holds a copy of lobby, so the rooms and messages have to be filled in before this
    // line; later changes to the local would not reach the app.
    app.active_servers = std::vector{lobby};
    app.selected_server_id = "lobby";
    app.selected_room_id = "general";
  }

  // Draws twice, so that the rects read afterwards come from a frame that already had one at the
  // new size before it.
  void at(WindowSize size) {
    gui.resize(size.width, size.height);
    frame();
    frame();
  }

  // A window that was not drawn gives a default Rect instead of a failure, so it is the caller's
  // check on width or share that has to notice it.
  ui::Rect window_rect(std::string_view id) const {
    const auto* window = gui.record.find(id, WidgetKind::window);
    return window ? window->rect : ui::Rect{};
  }

  // Drags the inner edge of a side panel by `by` pixels.
  void drag_edge(std::string_view panel, float by) {
    // Read once, before the drag: the panel's edge moves while it is dragged, and targets taken
    // from the moving edge would add up to more than `by`.
    const ui::Rect rect = window_rect(panel);
    ImGuiIO& io = ImGui::GetIO();
    // Two pixels inside the right edge, with a frame before the press, since ImGui gives a press
    // to what the mouse already hovers.
    io.MousePos = ImVec2(rect.right() - 2, rect.centre_y());
    frame();
    io.MouseDown[0] = true;
    frame();
    // One frame per step, each a tenth further from the starting edge: 100 goes 10, 20, up to 100,
    // and 5000 moves 500 pixels a frame.
    for (int step = 1; step <= 10; ++step) {
      io.MousePos = ImVec2(rect.right() - 2 + by * static_cast<float>(step) / 10, rect.centre_y());
      frame();
    }
    // ImGui sees the release only in the next frame; without it the button would still count as
    // held when the next drag begins.
    io.MouseDown[0] = false;
    frame();
    gui.release(app);
  }

  float message_view_share() const {
    return window_rect("message_panel").width / ImGui::GetIO().DisplaySize.x;
  }
};

TEST_F(WindowSizes, TheComposerIsWholeAndUsableAtEverySize) {
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    at(size);
    const ui::Rect panel = window_rect("message_panel");
    const auto* field =
        gui.record.find("Send a message...", WidgetKind::text_field, "message_panel");
    const auto* send = gui.record.find("✉", WidgetKind::button, "message_panel");
    // Stops the test before the null pointers would be dereferenced below.
    ASSERT_TRUE(field && send);
    EXPECT_TRUE(inside(field->rect, panel));
    EXPECT_TRUE(inside(send->rect, panel));
    EXPECT_GE(field->rect.width, 100);
    EXPECT_GE(field->rect.height, ui::frame_height() - 0.5f);
    // The tolerance is half a pixel in the narrowest window: 0.399 of 500 is 199.5.
    EXPECT_GE(message_view_share(), 0.4f - 1e-3);
    // One app goes through all the sizes, so "hello" from the previous size would otherwise still
    // be in the field.
    app.message_text.clear();
    ASSERT_TRUE(type("Send a message...", "message_panel", "hello"));
    EXPECT_EQ(app.message_text, "hello");
    gui.release(app);
  }
}

TEST_F(WindowSizes, NoPanelIsDraggedOverTheMessageViewsShare) {
  for (const auto& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    at(size);
    // Further than the widest window, 1920, so only the panel's limit can end the drag.
    drag_edge("server_panel", 5000);
    EXPECT_GE(message_view_share(), 0.4f - 1e-3);
    drag_edge("room_panel", 5000);
    EXPECT_GE(message_view_share(), 0.4f - 1e-3);
    // Exact only now that both panels have been pulled out. At 500 wide the view keeps 200, which
    // leaves about 300 for the two panels.
    EXPECT_NEAR(message_view_share(), 0.4f, 0.01f);  // as far as it goes
    // Both still there to drag back.
    EXPECT_GE(window_rect("server_panel").width, 96);
    EXPECT_GE(window_rect("room_panel").width, 96);
    drag_edge("server_panel", -5000);
    EXPECT_NEAR(window_rect("server_panel").width, 96, 1);
    drag_edge("room_panel", -5000);
    EXPECT_NEAR(window_rect("room_panel").width, 96, 1);
  }
}

TEST_F(WindowSizes, PanelsShrinkInProportionWithTheWindowAndComeBackWithIt) {
  // At 1920 the view needs 768, so panels of 300 and 500 fit without being squeezed.
  at(sizes[2]);
  drag_edge("server_panel", 100);  // 300 wide
  drag_edge("room_panel", 300);    // 500 wide
  const float server = window_rect("server_panel").width;
  const float room = window_rect("room_panel").width;
  ASSERT_NEAR(server, 300, 2);
  ASSERT_NEAR(room, 500, 2);
  // Here 800 of panels must fit in about 300, so they shrink to roughly 112 and 188, still 3 to 5
  // and both above the least width of 96.
  at(sizes[0]);
  EXPECT_NEAR(window_rect("server_panel").width / window_rect("room_panel").width, server / room,
              0.02);
  EXPECT_NEAR(message_view_share(), 0.4f, 0.01f);
  // The widths dragged earlier must outlast the squeeze, so they are compared with those measured
  // before it.
  at(sizes[2]);
  EXPECT_NEAR(window_rect("server_panel").width, server, 1);
  EXPECT_NEAR(window_rect("room_panel").width, room, 1);
}

TEST_F(WindowSizes, EveryFloatingWindowFitsInsideTheMainWindow) {
  // Declared before the app that logs to it, and so destroyed after it.
  RecentLog recent;
  auto runtime = driver.runtime();
  runtime.recent_log = recent.sink;
  app::VesperApp logged{runtime};
  logged.preferences.show_what_is_happening = true;
  logged.preferences.ask_before_irreversible_actions = true;
  // SetUp filled only the fixture's app; this second one needs the user and servers copied over.
  logged.current_user = app.current_user;
  logged.active_servers = app.active_servers;
  logged.selected_server_id = "lobby";
  struct Case {
    const char* title;
    std::function<void(app::VesperApp&)> open;
  };
  const Case cases[] = {
      {"Signup", [](auto& a) { a.show_signup = true; }},
      {"Login", [](auto& a) { a.show_login = true; }},
      {"Auth Code", [](auto& a) { a.show_auth_code = true; }},
      {"Add Server", [](auto& a) { a.show_add_server = true; }},
      {"Add Room", [](auto& a) { a.show_add_room = true; }},
      {"Info", [](auto& a) { a.show_info = true; }},
      {"Preferences", [](auto& a) { a.show_preferences = true; }},
      {"Activity", [](auto& a) { a.activity.show_window = true; }},
      {"Delete Account", [](auto& a) { a.show_delete_account = true; }},
  };
  for (const auto& c : cases) {
    // Largest first, with the window left open between sizes: it is placed at 1920 x 1080 and must
    // then be brought inside as the main window shrinks around it.
    for (const auto& size : {sizes[2], sizes[1], sizes[0]}) {
      SCOPED_TRACE(std::string(c.title) + " at " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      gui.resize(size.width, size.height);
      c.open(logged);
      gui.frame(logged);
      gui.frame(logged);
      const auto* window = gui.record.find(c.title, WidgetKind::window);
      ASSERT_TRUE(window);
      EXPECT_TRUE(inside(window->rect, {0, 0, size.width, size.height}));
      // Its close button is in reach.
      const auto* close = gui.record.find("×", WidgetKind::button, c.title);
      ASSERT_TRUE(close);
      EXPECT_TRUE(inside(close->rect, {0, 0, size.width, size.height}));
    }
    // Closed for the next, which then opens where it is first shown.
    ASSERT_TRUE(gui.click(logged, "×", c.title, WidgetKind::button));
  }
}

// A window that does not fit is scrolled to what it holds further down.
TEST_F(WindowSizes, AWindowTooSmallForItsContentScrollsToIt) {
  at(sizes[0]);
  app.show_preferences = true;
  frame();
  frame();
  const auto* last =
      gui.scrolled_into_view(app, "Fast history", "Preferences", WidgetKind::checkbox);
  ASSERT_TRUE(last);
  // Being found is not enough: the checkbox must lie within the window's visible rect, not below
  // its lower edge.
  EXPECT_TRUE(inside(last->rect, window_rect("Preferences")));
  ASSERT_TRUE(click("Fast history", "Preferences", WidgetKind::checkbox));
  EXPECT_TRUE(app.preferences.fast_history);
}

}  // namespace
}  // namespace vesper::testing_support
